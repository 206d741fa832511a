// A project database with every report table (made by the real DB write step from empty
// datasets), filled row by row with SQL so that each test sets exactly the values it
// needs, NULLs and negative amounts included.
#pragma once

#include <gtest/gtest.h>

#include <QDate>
#include <QMap>
#include <QVariant>
#include <QXmlStreamReader>
#include <memory>
#include <vector>

#include "db/fw_db.h"
#include "model/core.h"
#include "model/dbwrite.h"
#include "testsupport.h"
#include "xml/writer/xmlwriter.h"

// The texts of a written document by element path ("Tijelo/Kupci/Kupac/K4", without the
// root), in document order.
struct TXmlTexts {
  std::vector<std::pair<QString, QString>> Items;
  QString Error;
  // Compares whole paths, so "Tijelo/Kupci/Kupac/K1" does not find an invoice column. A path that
  // does not occur gives an empty list.
  QStringList Values(const QString& path) const {
    QStringList r;
    for (const auto& [p, v] : Items)
      if (p == path) r << v;
    return r;
  }
  QString Value(const QString& path) const {
    const QStringList v = Values(path);
    return v.isEmpty() ? QStringLiteral("<none>") : v.first();
  }
  static TXmlTexts Parse(const QByteArray& xml) {
    TXmlTexts t;
    QXmlStreamReader r(xml);
    QStringList path;
    QString text;
    // atEnd() is also true after a parse error, so the loop ends there and the elements completed
    // before it stay in Items.
    while (!r.atEnd()) {
      r.readNext();
      if (r.isStartElement()) {
        path << r.name().toString();
        text.clear();
      } else if (r.isCharacters()) {
        // The reader may deliver one text in several pieces, so they are joined.
        text += r.text();
      } else if (r.isEndElement()) {
        // Items are added at the end tag, so children come before their parent. A parent is listed
        // too, with just the text after its last child, usually white space. The size check skips
        // the root.
        if (path.size() > 1) t.Items.emplace_back(path.mid(1).join('/'), text);
        text.clear();
        path.removeLast();
      }
    }
    if (r.hasError()) t.Error = r.errorString();
    return t;
  }
};

class TWriterFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    core_ = &prog_.StartCore();
    fw_ = &core_->Fw;
    WriteProjectDatabase(*core_);
    // The result of the write step is read from ProjectFile; when that is empty, the collected
    // prompts tell why.
    ASSERT_FALSE(fw_->Info.ProjectFile.isEmpty())
        << prog_.Prompts.Messages.join('\n').toStdString();
    out_ = prog_.Path(QStringLiteral("izvjestaj.xml"));
    core_->XmlOutPath = out_;
  }

  void Exec(const QString& sql, const QVariantList& values = {}) {
    TFW_Query q(fw_->Connection);
    QString e;
    // As with any ASSERT in a helper, a failure leaves Exec but not the test that called it.
    ASSERT_TRUE(q.Prepare(sql, &e)) << sql.toStdString() << ": " << e.toStdString();
    for (int i = 0; i < values.size(); ++i) q.BindAt(i, values[i]);
    ASSERT_TRUE(q.Exec(&e)) << sql.toStdString() << ": " << e.toStdString();
  }

  // One row in each single-row table, values that the schema accepts.
  void AddHeader(const QString& fax = QString(), const QString& email = QString()) {
    Exec(
        "insert into metapodaci (naslov, autor, datum, format, jezik, identifikator, uskladjenost, "
        "tip, adresant) values (?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {"Obrazac OPZ", "Ana & <Bo> Škoro", "2000-01-01T00:00:00", "text/xml", "hr-HR",
         "00000000-0000-0000-0000-000000000000", "ObrazacOPZ-v1-0", "Elektronički obrazac",
         "Ministarstvo Financija, Porezna uprava, Zagreb"});
    Exec("insert into zaglavlje (nadan, nisunaplacenido) values (?, ?)",
         {QDate(2015, 6, 30), QDate(2015, 6, 30)});
    Exec("insert into razdoblje (datumod, datumdo) values (?, ?)",
         {QDate(2015, 1, 1), QDate(2015, 6, 30)});
    Exec("insert into porezniobveznik (oib, naziv, email) values (?, ?, ?)",
         {"12345678903", "Tvrtka & Sin <d.o.o.> Čakovec", email});
    Exec("insert into adresa (mjesto, ulica, broj) values (?, ?, ?)",
         {"Đakovo", "Ulica \"Šime\" & Co", "1a"});
    Exec("insert into izvjescesastavio (ime, prezime, telefon, fax, email) values (?, ?, ?, ?, ?)",
         {"Ivana", "O'Horvat", "+38512345678", fax, "ivana@tvrtka.hr"});
    Exec("insert into tijelo (r6, r7, r8, r9, r10, op1, op2) values (?, ?, ?, ?, ?, ?, ?)",
         {100.0, 25.0, 125.0, 0.0, 125.0, 1000.5, 250.0});
  }

  void AddCustomer(int k1, const QString& k4) {
    // The amounts agree with each other (100 + 25 = 125) and with the defaults in AddInvoice.
    Exec(
        "insert into kupac (k1, k2, k3, k4, k5, k6, k7, k8, k9) values (?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {k1, 1, "12345678903", k4, 100.0, 25.0, 125.0, 0.0, 125.0});
  }

  // An invoice of customer k1; overrides set columns by name (an invalid QVariant: NULL).
  void AddInvoice(int k1, int r1, const QString& r2,
                  const QMap<QString, QVariant>& overrides = {}) {
    // R5 fits the dates: from R4, 2015-02-14, to the header's 2015-06-30 are 136 days. It is not
    // worked out, so a test that overrides R4 must set R5 itself if it needs the two to agree.
    QMap<QString, QVariant> v = {{"K1", k1},
                                 {"K2", 1},
                                 {"K3", "12345678903"},
                                 {"K4", "Kupac"},
                                 {"K5", 100.0},
                                 {"K6", 25.0},
                                 {"K7", 125.0},
                                 {"K8", 0.0},
                                 {"K9", 125.0},
                                 {"R1", r1},
                                 {"R2", r2},
                                 {"R3", QDate(2015, 1, 15)},
                                 {"R4", QDate(2015, 2, 14)},
                                 {"R5", 136},
                                 {"R6", 100.0},
                                 {"R7", 25.0},
                                 {"R8", 125.0},
                                 {"R9", 0.0},
                                 {"R10", 125.0}};
    for (auto it = overrides.begin(); it != overrides.end(); ++it) v[it.key()] = it.value();
    QStringList cols, marks;
    QVariantList values;
    // Names and values are collected in the same pass over the map, so each mark lines up with its
    // column. The sorted order, with R10 before R2, does no harm.
    for (auto it = v.begin(); it != v.end(); ++it) {
      cols << it.key();
      marks << "?";
      values << it.value();
    }
    Exec("insert into racun_copy (" + cols.join(',') + ") values (" + marks.join(',') + ")",
         values);
  }

  // Runs the writer and keeps the file's bytes.
  bool Generate() { return GenerateForced(false).IsDone(); }
  // With force, a document that fails the schema is written all the same.
  kavrel::StepResult GenerateForced(bool force = true) {
    const kavrel::StepResult r = GenerateXmlReport(*core_, force, &schemaFindings_);
    // Read whatever the result was: after a failed run bytes_ holds the older file, if there was
    // one. An exception from the writer skips this line and leaves bytes_ as it was.
    bytes_ = ReadAll(out_);
    return r;
  }

  TXmlTexts Texts() const { return TXmlTexts::Parse(bytes_); }

  // Holds the core that core_ and fw_ point into; the fixture does not delete either pointer.
  TTempProgram prog_;
  TFW_Framework* fw_ = nullptr;
  TKavrelCore* core_ = nullptr;
  QString out_;
  QByteArray bytes_;
  kavrel::Findings schemaFindings_;
};
