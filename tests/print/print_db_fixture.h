// A project database built by the real road (catalogue datasets in local notation, DB
// write, calculation, summary) for the tests of the printed report and its window side.
#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <memory>

#include "calc/calc.h"
#include "calc/summary.h"
#include "db/fw_db.h"
#include "model/core.h"
#include "model/dbwrite.h"
#include "print_fixture.h"

// The cells of one Racun row, each member named after its column. Build fills it by position, so a
// change in the order here must be made there too.
struct TPrintLine {
  const char *K2, *K3, *K4, *R2, *R3, *R4, *R6, *R7, *R9;
};

// SetUp starts the program core. A test then calls Build, or fills datasets with Row and calls
// Compute itself to vary the data.
class TPrintDbFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    core_ = &prog_.StartCore();
    fw_ = &core_->Fw;
    core_->Catalogue.SetModeAll(kavrel::ConversionMode::ReadWorkbook);
  }

  TEX_StringDataset& Data(const char* table) {
    return *core_->Catalogue.Dataset(QString::fromLatin1(table));
  }
  void Row(const char* table, std::initializer_list<std::pair<const char*, const char*>> cells) {
    // Appends one row and sets the named cells alone. Texts are read as UTF-8 because names and
    // values hold Croatian letters.
    TEX_StringDataset& d = Data(table);
    d.AppendRow();
    for (const auto& [name, value] : cells)
      d.SetValue(QString::fromUtf8(name), QString::fromUtf8(value), true);
  }
  // Two customers as a bookkeeper types them (local notation), the header tables, and
  // the road every report takes: DB write, calculation, summary.
  void Build(bool withCompiler = true) {
    // Three invoices for two customers: the first two lines share K3. Amounts have a thousand
    // point and decimal comma, and dates have no leading zeros.
    const TPrintLine lines[] = {
        {"1", "11111111111", "Alfa d.o.o.", "A-1", "10.1.2024", "10.2.2024", "1.000,00", "250,00",
         "0,00"},
        {"1", "11111111111", "Alfa d.o.o.", "A-2", "20.1.2024", "29.2.2024", "234,50", "58,63",
         "100,00"},
        {"1", "22222222222", "Beta j.d.o.o.", "B-7", "1.12.2023", "10.4.2024", "2.000.000,00",
         "500.000,00", "1.500.000,25"},
    };
    for (const TPrintLine& l : lines)
      Row("Racun", {{"K2", l.K2},
                    {"K3", l.K3},
                    {"K4", l.K4},
                    {"R2", l.R2},
                    {"R3", l.R3},
                    {"R4", l.R4},
                    {"R6", l.R6},
                    {"R7", l.R7},
                    {"R9", l.R9}});
    Row("Zaglavlje", {{"NaDan", "31.3.2024"}, {"NisuNaplaceniDo", "31.3.2024"}});
    Row("PorezniObveznik", {{"OIB", "12345678903"}, {"Naziv", "Primjer obrt Čačić"}});
    Row("Adresa", {{"Mjesto", "Zagreb"}, {"Ulica", "Ilica"}, {"Broj", "1a"}});
    // Without the compiler the table IzvjesceSastavio gets no row, so the report can be tested
    // with that part empty.
    if (withCompiler) Row("IzvjesceSastavio", {{"Ime", "Ana"}, {"Prezime", "Šimić"}});
    Row("Tijelo", {{"OPZUkupanIznosRacunaSPdv", "1.234,50"}, {"OPZUkupanIznosPdv", "246,90"}});
    Compute();
  }
  void Compute() {
    // The order is fixed: the write sets up the project database, the calculation works on it, and
    // the summary is filled from the calculated table.
    WriteProjectDatabase(*core_);
    ASSERT_FALSE(fw_->Info.ProjectFile.isEmpty()) << Messages().toStdString();
    CalculateReport(*core_);
    FillSummaryFromTable(*core_);
    ASSERT_EQ(core_->Summary.RecordCount(), 9);
    // Messages from the preparation are dropped after the checks that may quote them, so a test
    // sees just those it causes.
    prog_.Prompts.Messages.clear();
  }
  QString Messages() const { return prog_.Prompts.Messages.join(QChar('\n')); }
  QString LayoutFile() const { return fw_->Info.AppFolder + QStringLiteral("reports/rep1.lrf"); }

  TTempProgram prog_;
  // Both pointers lead into what prog_ owns and stay valid as long as the fixture.
  TFW_Framework* fw_ = nullptr;
  TKavrelCore* core_ = nullptr;
};
