// A project database built the way the program builds it: catalogue datasets filled in
// workbook notation (mode 3) and written by the real DB write step.
#pragma once

#include <gtest/gtest.h>

#include <QDate>
#include <QStringList>
#include <memory>
#include <vector>

#include "calc/calc.h"
#include "db/fw_db.h"
#include "model/core.h"
#include "model/dbwrite.h"
#include "testsupport.h"

// The calculated tables in the form's order, as the calculation tests compare them.
using TTable = std::vector<QStringList>;

inline const QString kKupac =
    QStringLiteral("select K1, K2, K3, K4, K5, K6, K7, K8, K9 from KUPAC order by K1");
inline const QString kCopy = QStringLiteral(
    "select K1, K2, K3, R1, R2, R3, R4, R5, R6, R7, R8, R9, R10 from RACUN_COPY order by K1, R1");

// One RACUN line as the bookkeeper types it (local notation).
struct TInvoiceLine {
  QString K2, K3, K4, R2, R3, R4, R5, R6, R7, R9;
};

// A line issued 1.1.2024 and due 1.2.2024 (the days of delay left to the calculation) of a
// customer with tax-number kind k2: the amounts and the customer are what a test varies.
inline TInvoiceLine Line(const char* k3, const char* k4, const char* r2, const char* r6,
                         const char* r7 = "0,00", const char* r9 = "0,00", const char* k2 = "1") {
  return {k2, k3, k4, r2, "1.1.2024", "1.2.2024", "", r6, r7, r9};
}

class TCalcFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    core_ = &prog_.StartCore();
    fw_ = &core_->Fw;
    core_->Catalogue.SetModeAll(kavrel::ConversionMode::ReadWorkbook);
  }

  TEX_StringDataset& Data(const char* table) { return *core_->Catalogue.Dataset(table); }

  void AddLines(const std::vector<TInvoiceLine>& lines) {
    TEX_StringDataset& r = Data("Racun");
    for (const TInvoiceLine& l : lines) {
      r.AppendRow();
      const QString cells[] = {l.K2, l.K3, l.K4, l.R2, l.R3, l.R4, l.R5, l.R6, l.R7, l.R9};
      const char* names[] = {"K2", "K3", "K4", "R2", "R3", "R4", "R5", "R6", "R7", "R9"};
      for (int i = 0; i < 10; ++i) r.SetValue(names[i], cells[i], true);
    }
  }
  void SetCutOff(const QString& local) {
    TEX_StringDataset& z = Data("Zaglavlje");
    z.AppendRow();
    z.SetValue(QStringLiteral("NaDan"), local, true);
    z.SetValue(QStringLiteral("NisuNaplaceniDo"), local, true);
  }
  void SetOp(const QString& op1, const QString& op2) {
    TEX_StringDataset& t = Data("Tijelo");
    t.AppendRow();
    t.SetValue(QStringLiteral("OPZUkupanIznosRacunaSPdv"), op1, true);
    t.SetValue(QStringLiteral("OPZUkupanIznosPdv"), op2, true);
  }
  void WriteDb() {
    WriteProjectDatabase(*core_);
    ASSERT_FALSE(fw_->Info.ProjectFile.isEmpty())
        << prog_.Prompts.Messages.join('\n').toStdString();
  }
  // The lines of a report cut off at 31.3.2024, written and calculated.
  kavrel::StepResult CalculateLines(const std::vector<TInvoiceLine>& lines) {
    SetCutOff(QStringLiteral("31.3.2024"));
    AddLines(lines);
    WriteDb();
    return CalculateReport(*core_);
  }

  // Rows of a select, each value as text: dates yyyy-mm-dd, numbers with two decimals,
  // NULL as "NULL".
  std::vector<QStringList> Select(const QString& sql) {
    std::vector<QStringList> out;
    TFW_Query q(fw_->Connection);
    QString err;
    EXPECT_TRUE(q.Open(sql, &err)) << err.toStdString();
    const int n = q.Record().count();
    for (; !q.Eof(); q.Next()) {
      QStringList row;
      for (int i = 0; i < n; ++i) row << Text(q.Value(i));
      out.push_back(row);
    }
    return out;
  }
  static QString Text(const QVariant& v) {
    if (v.isNull()) return QStringLiteral("NULL");
    if (v.typeId() == QMetaType::QDate) return v.toDate().toString(Qt::ISODate);
    if (v.typeId() == QMetaType::Double) return QString::number(v.toDouble(), 'f', 2);
    return v.toString();
  }
  int Count(const QString& table) {
    const auto rows = Select(QStringLiteral("select count(*) from ") + table);
    return rows.empty() ? -1 : rows[0][0].toInt();
  }

  // A customer's totals are the sums of its filed invoices, the form's totals the sums over
  // the customers, and every filed invoice is complete.
  void ExpectTotalsAddUp() {
    EXPECT_EQ(Select(QStringLiteral("select K1, K5, K6, K7, K8, K9 from KUPAC order by K1")),
              Select(QStringLiteral("select K1, sum(R6), sum(R7), sum(R8), sum(R9), sum(R10) "
                                    "from RACUN_COPY group by K1 order by K1")));
    EXPECT_EQ(Select(QStringLiteral("select R6, R7, R8, R9, R10 from TIJELO")),
              Select(QStringLiteral("select coalesce(sum(K5), 0), coalesce(sum(K6), 0), "
                                    "coalesce(sum(K7), 0), coalesce(sum(K8), 0), "
                                    "coalesce(sum(K9), 0) from KUPAC")));
    EXPECT_EQ(
        Select(QStringLiteral("select count(*) from RACUN_COPY where R8 is distinct from R6 + R7 "
                              "or R10 is distinct from R8 - R9")),
        (std::vector<QStringList>{{"0"}}));
  }

  // Indexes of the report tables that are switched off.
  int InactiveIndexes() {
    const auto rows = Select(
        QStringLiteral("select count(*) from rdb$indices where rdb$index_name starting with 'IX_' "
                       "and rdb$index_inactive = 1"));
    return rows.empty() ? -1 : rows[0][0].toInt();
  }

  TTempProgram prog_;
  TFW_Framework* fw_ = nullptr;
  TKavrelCore* core_ = nullptr;
};
