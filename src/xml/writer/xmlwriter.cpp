#include "xml/writer/xmlwriter.h"

#include <QHash>
#include <QMetaType>
#include <QRegularExpression>
#include <QSet>
#include <QSqlRecord>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <tuple>
#include <type_traits>
#include <vector>

#include "db/fw_db.h"
#include "db/fw_engine.h"
#include "db/fw_fastsql.h"
#include "model/catalogue.h"
#include "model/checkdata.h"
#include "model/core.h"
#include "model/exactnumerics.h"
#include "util/amount.h"
#include "util/fw_error.h"
#include "util/fw_files.h"
#include "util/fw_utils.h"
#include "xml/dbf/tpltable.h"
#include "xml/schema/schemacheck.h"
#include "xml/writer/xmlfill.h"

using namespace kavrel::xmlfill;  // NOLINT: the writer's own machinery

namespace {

// DATUM and IDENTIFIKATOR are made here, but travel as parameters all the same. False when
// the database refused them (the run log says why): a file without them is no report.
bool StampMetadata(TKavrelCore& core) {
  const QString datum = NowAsXmlDateTime();
  const QString id = NewIdentifier();
  auto run = [&core](const QString& sql, const std::vector<QString>& values) {
    TFW_Query q(core.Fw.Connection);
    QString error;
    bool ok = q.Prepare(sql, &error);
    if (ok) {
      for (size_t i = 0; i < values.size(); ++i) q.BindAt(static_cast<int>(i), values[i]);
      ok = q.Exec(&error);
    }
    if (!ok) core.Fw.LogError(DbErrorText(error));
    return ok;
  };
  if (!run(QStringLiteral("update metapodaci set datum=:DATUM"), {datum}) ||
      !run(QStringLiteral("update metapodaci set identifikator=:IDENTIFIKATOR"), {id}))
    return false;
  // A report read without its metadata block has no row to stamp; without one the file
  // would carry no date and no identifier at all.
  TFW_Query count(core.Fw.Connection);
  QString error;
  if (count.Open(QStringLiteral("select count(*) from metapodaci"), &error) && !count.Eof() &&
      count.Value(0).toInt() == 0)
    return run(QStringLiteral(
                   "insert into metapodaci (datum, identifikator) values (:DATUM, :IDENTIFIKATOR)"),
               {datum, id});
  return true;
}

// SqlFormat is current while the document is built, and the saved format comes back on
// every path out, errors included.
class TSqlFormatScope {
 public:
  TSqlFormatScope() {
    SaveFormat();
    ApplyFormat(UtilsInfo().SqlFormat);
  }
  ~TSqlFormatScope() { RestoreFormat(); }
  TSqlFormatScope(const TSqlFormatScope&) = delete;
  TSqlFormatScope& operator=(const TSqlFormatScope&) = delete;
};

// The reads of one run share one transaction. Left to itself the driver commits a
// transaction per statement, and with forced writes every commit waits for the disk:
// for 20,000 customers that was minutes instead of seconds.
class TReadTransaction {
 public:
  explicit TReadTransaction(TFW_Connection& c) : c_(c) {
    QString error;
    if (!c_.StartTransaction(&error)) throw TKavrelError(DbErrorText(error));
  }
  ~TReadTransaction() { c_.Rollback(); }
  TReadTransaction(const TReadTransaction&) = delete;
  TReadTransaction& operator=(const TReadTransaction&) = delete;

 private:
  TFW_Connection& c_;
};

}  // namespace

QString XmlAllowedChars(const QString& text, int* dropped) {
  // Most values are clean: nothing is copied until the first character to leave out.
  const QChar* d = text.constData();
  const qsizetype n = text.size();
  QString out;
  int count = 0;
  for (qsizetype i = 0; i < n;) {
    const char16_t c = d[i].unicode();
    qsizetype len = 1;
    bool keep;
    if (QChar::isHighSurrogate(c) && i + 1 < n && d[i + 1].isLowSurrogate()) {
      len = 2;
      keep = true;
    } else if (QChar::isSurrogate(c)) {
      keep = false;
    } else if (c < 0x20) {
      keep = c == 0x09 || c == 0x0A || c == 0x0D;
    } else {
      keep = c != 0xFFFE && c != 0xFFFF;
    }
    if (!keep) {
      if (count == 0) out = text.left(i);
      ++count;
    } else if (count > 0) {
      out.append(d + i, len);
    }
    i += len;
  }
  if (dropped) *dropped = count;
  return count > 0 ? out : text;
}

QString FillTemplate(TKavrelCore& core, const QString& text, const QString& entryName) {
  QByteArray out;
  FillFromTables(core, text.toUtf8(), {entryName}, false, out);
  return QString::fromUtf8(out);
}

QString FillTemplateFromRow(TKavrelCore& core, const QString& text, const QString& entryName,
                            const TFW_Query& query) {
  TFiller filler;
  const int t = filler.AddTable(core, entryName);
  filler.Compile(text.toUtf8());
  filler.Resolve(t, query, filler.Table(t).TableName);
  filler.Read(t, query);
  QByteArray out;
  filler.AppendRaw(out);
  return QString::fromUtf8(out);
}

namespace {

// The document of the whole report into out. With log, the writer's run-log lines.
// A piece of the document goes to the schema check once it is this long.
constexpr qsizetype kCheckPiece = 1 << 20;

kavrel::StepResult BuildDocument(TKavrelCore& core, QByteArray& out, bool log,
                                 kavrel::TCheckData* rows, kavrel::SchemaCheckInBackground* check) {
  auto logLine = [&core, log](const QString& text) {
    if (log) core.LogLine(text);
  };
  core.StopRequested = false;
  core.Catalogue.SetModeAll(kavrel::ConversionMode::WriteXml);
  if (!ReconnectProject(core.Fw, core.DbFileName))
    return kavrel::StepResult::Failed(QStringLiteral("Baza projekta nije dostupna."));

  logLine(QStringLiteral(" Loading template"));
  const QString tplPath = core.Fw.Info.AppFolder + QStringLiteral("settings/TPL_XML.DBF");
  TTemplateFragments tpl;
  QString error;
  if (!ReadTemplateTable(tplPath, tpl, &error)) throw TKavrelError(error);
  // Without one of its fragments the template cannot make a whole report; writing one
  // without, say, the invoices would hand the tax authority a wrong file.
  QStringList missing;
  for (int k = 0; k < kTplKindCount; ++k)
    if (!tpl.Present[k]) missing << TplKindName(k);
  if (!missing.isEmpty())
    throw TKavrelError(QStringLiteral("Predložak %1 nema redak za: %2")
                           .arg(tplPath, missing.join(QStringLiteral(", "))));

  // The fragments without placeholders, split into lines once.
  std::vector<TFragment> plain(kTplKindCount);
  for (int k = 0; k < kTplKindCount; ++k) plain[k].Compile(tpl.Text[k], {}, {});
  auto put = [&plain](int kind, QByteArray& to) { plain[kind].AppendLines({}, to); };

  put(tkRoot, out);
  if (!StampMetadata(core))
    return kavrel::StepResult::Failed(
        QStringLiteral("Datum i identifikator izvještaja ne mogu se zapisati u bazu podataka; "
                       "XML datoteka nije zapisana."));
  int written = 0;
  bool stopped = false;
  {
    TReadTransaction reads(core.Fw.Connection);
    TSqlFormatScope sqlFormat;
    logLine(QStringLiteral("Metapodaci"));
    FillFromTables(core, tpl.Text[tkMetapodaci], {QStringLiteral("Metapodaci")}, true, out);
    FillFromTables(core, tpl.Text[tkZaglavlje],
                   {QStringLiteral("Zaglavlje"), QStringLiteral("Razdoblje"),
                    QStringLiteral("PorezniObveznik"), QStringLiteral("Adresa"),
                    QStringLiteral("IzvjesceSastavio")},
                   true, out);
    put(tkTijeloStart, out);
    put(tkKupciStart, out);

    logLine(QStringLiteral("Kupci"));
    TFiller kupac;
    const int kt = kupac.AddTable(core, QStringLiteral("Kupac"));
    kupac.Compile(tpl.Text[tkKupacStart]);
    TFiller racun;
    const int rt = racun.AddTable(core, QStringLiteral("Racun"));
    racun.Compile(tpl.Text[tkRacun]);

    // Customers and invoices straight on the Firebird client, each table in one scan, the
    // invoices walked alongside the customers (both in ascending K1): one statement per
    // customer through the Qt driver cost most of the document's time on 100,000
    // invoices. A column the catalogue expects but a table lacks is found first, for its
    // clear message. Only the columns the fragments (and the check) use are read: the
    // engine's cost grows with every wide text column.
    TFW_FastTransaction fastReads(core.Fw.Connection);
    if (!fastReads.Start(&error)) throw TKavrelError(DbErrorText(error));
    const QHash<QString, int> kupacTable = TableColumns(fastReads, QStringLiteral("KUPAC"));
    kupac.Require(kt, kupacTable, QStringLiteral("KUPAC"));
    const QHash<QString, int> racunTable = TableColumns(fastReads, QStringLiteral("RACUN_COPY"));
    racun.Require(rt, racunTable, QStringLiteral("RACUN_COPY"));
    const QStringList kupacColumns = kupac.SelectColumns(
        kt, rows ? QStringList{QStringLiteral("K1"), QStringLiteral("K2"), QStringLiteral("K3"),
                               QStringLiteral("K4"), QStringLiteral("K5"), QStringLiteral("K6"),
                               QStringLiteral("K7"), QStringLiteral("K8"), QStringLiteral("K9")}
                 : QStringList{QStringLiteral("K1")});
    QStringList racunAlso{QStringLiteral("K1"), QStringLiteral("R1")};
    if (rows)
      racunAlso << QStringLiteral("R2") << QStringLiteral("R3") << QStringLiteral("R4")
                << QStringLiteral("R6") << QStringLiteral("R7") << QStringLiteral("R8")
                << QStringLiteral("R9");
    const QStringList racunColumns = racun.SelectColumns(rt, racunAlso);
    const auto at = [](const QStringList& columns, const char* name) {
      return static_cast<int>(columns.indexOf(QLatin1String(name)));
    };
    const int k1Column = at(kupacColumns, "K1");
    const int kK2 = at(kupacColumns, "K2"), kK3 = at(kupacColumns, "K3"),
              kK4 = at(kupacColumns, "K4");
    const int kTotals[5] = {at(kupacColumns, "K5"), at(kupacColumns, "K6"), at(kupacColumns, "K7"),
                            at(kupacColumns, "K8"), at(kupacColumns, "K9")};
    const int rK1 = at(racunColumns, "K1");
    const int rR1 = at(racunColumns, "R1");

    TFW_FastQuery kq(fastReads);
    TFW_FastQuery rq(fastReads);
    // The invoices by K1 alone: the engine walks its index then, while "K1, R1" made it
    // sort every row at its full width. The few invoices of a customer are put in R1
    // order here.
    if (!kq.Prepare(QStringLiteral("select ") + SelectList(kupacTable, kupacColumns) +
                        QStringLiteral(" from kupac order by K1"),
                    &error) ||
        !kq.Exec(&error) ||
        !rq.Prepare(QStringLiteral("select ") + SelectList(racunTable, racunColumns) +
                        QStringLiteral(" from racun_copy order by K1"),
                    &error) ||
        !rq.Exec(&error))
      throw TKavrelError(DbErrorText(error));
    // The K1 of the current invoice row; rows without one sort first and belong to nobody.
    auto invoiceK1 = [&rq, rK1](bool* ok) {
      const std::optional<qint64> k1 = RawInt(rq, rK1);
      *ok = k1.has_value();
      return k1.value_or(0);
    };
    // The check's copy of the current invoice row, when it asked for one; its columns found
    // once, not per row.
    int checkColumns[7] = {};
    {
      const char* names[7] = {"R2", "R3", "R4", "R6", "R7", "R8", "R9"};
      for (int i = 0; i < 7; ++i) checkColumns[i] = at(racunColumns, names[i]);
    }
    auto keepInvoice = [&rq, &checkColumns, rows, rK1] {
      if (!rows) return;
      auto number = [&](int i) { return RawNumber(rq, checkColumns[i]); };
      rows->Invoices.push_back({RawInt(rq, rK1).value_or(0), RawText(rq, checkColumns[0]),
                                RawDate(rq, checkColumns[1]), RawDate(rq, checkColumns[2]),
                                number(3), number(4), number(5), number(6)});
    };
    auto nextInvoice = [&rq, &error] {
      if (!rq.Next(&error)) throw TKavrelError(DbErrorText(error));
    };
    // The invoices of one customer as written, in the order read, and where each begins
    // after the customer's start of invoices; put in R1 order (NULL R1 first, as the engine
    // orders) when they were not read so.
    struct TInvoiceText {
      bool HasR1;
      qlonglong R1;
      qsizetype Begin, End;
    };
    std::vector<TInvoiceText> invoices;
    int counter = 0;
    while (!kq.Eof()) {
      ++counter;
      if (counter % 100 == 0) {
        core.SetStatus(QStringLiteral("Kupac ") + QString::number(counter));
        core.ProcessPending();
      }
      if (core.StopRequested) {
        stopped = true;
        break;
      }
      kupac.Write(kt, kq, out);
      put(tkRacuniStart, out);

      bool ok = false;
      const qlonglong k1 = kq.Value(k1Column).toLongLong(&ok);
      if (!ok || kq.IsNull(k1Column))
        throw TKavrelError(QStringLiteral("Kupac %1 nema redni broj (K1)").arg(counter));
      if (rows) {
        rows->Customers.push_back({k1, RawInt(kq, kK2), RawText(kq, kK3), RawText(kq, kK4)});
        for (int i = 0; i < 5; ++i) rows->Customers.back().Totals[i] = RawNumber(kq, kTotals[i]);
      }
      bool rowOk = false;
      while (!rq.Eof() && (invoiceK1(&rowOk) < k1 || !rowOk)) {
        keepInvoice();
        nextInvoice();
      }
      invoices.clear();
      const qsizetype invoicesStart = out.size();
      bool ordered = true;
      while (!rq.Eof() && invoiceK1(&rowOk) == k1 && rowOk) {
        keepInvoice();
        TInvoiceText i{!rq.IsNull(rR1), 0, out.size() - invoicesStart, 0};
        if (i.HasR1) i.R1 = RawInt(rq, rR1).value_or(0);
        racun.Write(rt, rq, out);
        i.End = out.size() - invoicesStart;
        if (!invoices.empty()) {
          const TInvoiceText& last = invoices.back();
          if (last.HasR1 > i.HasR1 || (last.HasR1 == i.HasR1 && last.R1 > i.R1)) ordered = false;
        }
        invoices.push_back(i);
        nextInvoice();
      }
      if (!ordered) {
        const QByteArray invoiceText = out.mid(invoicesStart);
        out.truncate(invoicesStart);
        std::stable_sort(invoices.begin(), invoices.end(),
                         [](const TInvoiceText& a, const TInvoiceText& b) {
                           return a.HasR1 != b.HasR1 ? !a.HasR1 : a.R1 < b.R1;
                         });
        for (const TInvoiceText& i : invoices)
          Put(out, invoiceText.constData() + i.Begin, i.End - i.Begin);
      }
      put(tkRacuniEnd, out);
      put(tkKupacEnd, out);
      ++written;
      if (check && out.size() - check->Fed() >= kCheckPiece)
        check->Feed(out.constData() + check->Fed(), out.size() - check->Fed());
      if (!kq.Next(&error)) throw TKavrelError(DbErrorText(error));
    }
    // Invoices after the last customer's belong to nobody; the check looks at them all.
    if (!stopped && rows)
      while (!rq.Eof()) {
        keepInvoice();
        nextInvoice();
      }
    if (!stopped) {
      put(tkKupciEnd, out);
      logLine(QStringLiteral("Sumarni podaci"));
      FillFromTables(core, tpl.Text[tkTijeloEnd], {QStringLiteral("Tijelo")}, true, out);
      put(tkEnd, out);
    }
  }
  // The form's totals cover every customer: a file with only some of them would look whole
  // and not add up.
  if (stopped) {
    logLine(QStringLiteral("STOP: no XML file written, stopped after %1 customers").arg(written));
    return kavrel::StepResult::Stopped(
        QStringLiteral("Zaustavljeno nakon %1 kupaca: datoteka nije zapisana.").arg(written));
  }
  return kavrel::StepResult::Done();
}

}  // namespace

kavrel::StepResult BuildXmlDocument(TKavrelCore& core, QByteArray& out, kavrel::TCheckData* rows,
                                    kavrel::SchemaCheckInBackground* check) {
  out.clear();
  if (rows) {
    rows->Customers.clear();
    rows->Invoices.clear();
  }
  return BuildDocument(core, out, false, rows, check);
}

kavrel::StepResult GenerateXmlReport(TKavrelCore& core, bool force,
                                     kavrel::Findings* schemaFindings, const QByteArray* prebuilt) {
  core.StepName = QStringLiteral("Gen XML");
  QByteArray out;
  // The tax authority refuses a file that fails its schema; better to say so now, with the
  // customer and the field, than after filing.
  const QString schemaFile = kavrel::SchemaFileIn(core.Fw.Info.AppFolder);
  kavrel::Findings findings;
  if (prebuilt && !prebuilt->isEmpty()) {
    // Building a large report takes seconds; the check has just built this one.
    out = *prebuilt;
    findings = kavrel::CheckDocumentAgainstSchema(out, schemaFile);
  } else {
    // Checked while it is built.
    kavrel::SchemaCheckInBackground check(schemaFile);
    const kavrel::StepResult built = BuildDocument(core, out, true, nullptr, &check);
    if (built.IsStopped()) core.LogLine(QStringLiteral("-------------"));
    if (!built.IsDone()) return built;
    findings = check.Finish(out, false);
  }
  const int errors = kavrel::CountOf(findings, kavrel::Severity::Error);
  kavrel::StepResult result = kavrel::StepResult::Done();
  if (errors > 0) {
    core.LogLine(QStringLiteral("Schema check: %1 errors").arg(errors));
    // The first ones as complaints; the caller has them all.
    for (size_t i = 0; i < findings.size() && i < 20; ++i)
      core.LogLine(QStringLiteral("  ") + kavrel::FindingLine(findings[i]), true);
    result = kavrel::StepResult::Failed(
        QStringLiteral("Dokument ne odgovara shemi obrasca (greške: %1). Prva: %2")
            .arg(errors)
            .arg(kavrel::FindingLine(findings.front())));
    if (!force) {
      core.LogLine(QStringLiteral("no XML file written"));
      core.LogLine(QStringLiteral("-------------"));
      if (schemaFindings) *schemaFindings = std::move(findings);
      return result;
    }
    core.LogLine(QStringLiteral("written all the same (forced)"));
  }
  if (schemaFindings) *schemaFindings = std::move(findings);

  QString error;
  if (!WriteFileAtomic(core.XmlOutPath, out, &error)) throw TKavrelError(error);
  core.LogLine(QStringLiteral("-------------"));
  return result;
}
