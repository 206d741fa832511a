/*
 * Turns the project database and a layout file into a report that can be drawn, and writes it as a
 * PDF. PrepareReport drives the loading: it fills a TReportData with one dataset for each entry of
 * ReportQueries, then checks the layout against the fields of those datasets, so the queries have
 * to run first. The result goes to RenderReportOn, with a device of the caller or the PDF writer
 * set up here. Dataset names tie queries, schema and layout together, so a renamed dataset has to
 * change in all three.
 */
#include "print/printreport.h"

#include <QDir>
#include <QFileInfo>
#include <QPagedPaintDevice>
#include <QPdfWriter>

#include "db/fw_db.h"
#include "db/fw_engine.h"
#include "model/core.h"
#include "model/exactnumerics.h"
#include "print/reportengine.h"
#include "util/fw_files.h"

namespace {

// Both ends are included: Names("R", 6, 10) gives the five names R6 to R10.
QStringList Names(const char* prefix, int from, int to) {
  QStringList r;
  for (int i = from; i <= to; ++i) r << QLatin1String(prefix) + QString::number(i);
  return r;
}

void LoadQuery(TFW_Framework& fw, const TReportQuery& q, TReportDataset& ds) {
  ds = TReportDataset(QLatin1String(q.Dataset));
  if (q.Master) {
    ds.Master = QLatin1String(q.Master);
    ds.MasterField = QStringLiteral("K1");
    ds.LinkField = QStringLiteral("K1");
  }
  // Amounts as their exact decimal text: the driver's double would round 16 digits and
  // more on the paper.
  QString error;
  if (!fw.Connection.Connected()) fw.Connection.Connect(&error);
  kavrel::ExactNumerics exact(fw.Connection);
  TFW_Query query(fw.Connection);
  // OpenSql shows its own message box; the dataset then stays closed and empty.
  if (!OpenSql(fw, query, QLatin1String(q.Sql))) return;
  // Set only once the query is open, so that an open query without rows stays distinct from a
  // closed one: the renderer formats an empty value for the first and prints nothing for the
  // second.
  ds.Active = true;
  const QSqlRecord rec = query.Record();
  QStringList fields;
  for (int i = 0; i < rec.count(); ++i) fields << rec.fieldName(i);
  // The fields come before formats and rows: SetDisplayFormat looks its field up by name, and
  // AddRow cuts each row to the field count.
  ds.SetFields(fields);
  for (const auto& [field, pattern] : SetNumericDisplayFormats(rec))
    ds.SetDisplayFormat(field, pattern);
  const int n = static_cast<int>(ds.Fields().size());
  while (!query.Eof()) {
    std::vector<QVariant> row(n);
    for (int i = 0; i < n; ++i) row[i] = query.Value(i);
    ds.AddRow(std::move(row));
    query.Next();
  }
  query.Close();
}

// The fields of the schema and the fields the queries actually returned.
QMap<QString, QStringList> SchemaFor(const TReportData& data) {
  // Starting from the fixed schema keeps the layout valid when a query stayed closed and brought
  // no fields.
  QMap<QString, QStringList> schema = ReportSchema();
  for (const TReportDataset& ds : data.Datasets)
    for (const QString& f : ds.Fields())
      if (!schema[ds.Name].contains(f)) schema[ds.Name] << f;
  return schema;
}

}  // namespace

// The order by K1, R1 also sorts the invoices under each customer on paper, because RowsFor keeps
// load order. An R5 of -3 is read as 0. frDBOstalo combines its tables without a condition, so one
// empty table leaves it without rows.
const std::vector<TReportQuery>& ReportQueries() {
  static const std::vector<TReportQuery> kQueries = {
      {"frDBKupac", "qrepKupac", "select * from kupac order by K1", nullptr},
      // The days of delay as filed: the file has 0 for an invoice not yet due, where the
      // database keeps the signed difference.
      {"frDBRacun", "qrepRacun",
       "select K1, K2, K3, K4, K5, K6, K7, K8, K9, R1, R2, R3, R4, "
       "case when R5 < 0 then 0 else R5 end as R5, R6, R7, R8, R9, R10 "
       "from racun_copy order by K1, R1",
       "frDBKupac"},
      {"frDBKupacSum", "qrepKupacSum",
       "select K1,sum(R6) as R6, sum(R7) as R7, sum(R8) as R8, sum(R9) as R9, sum(R10) as R10 "
       "from racun_copy group by K1",
       "frDBKupac"},
      {"frDBKupacSumAll", "qrepKupacSumAll",
       "select sum(R6) as R6, sum(R7) as R7, sum(R8) as R8, sum(R9) as R9, sum(R10) as R10 from "
       "racun_copy",
       nullptr},
      {"frDBOstalo", "qrepOstalo",
       // A natural person files a first and last name instead of a name.
       "select a.nadan, a.nisunaplacenido, coalesce(nullif(trim(b.naziv), ''), "
       "trim(coalesce(trim(b.ime), '') || ' ' || coalesce(trim(b.prezime), ''))) as naziv, b.oib, "
       "c.mjesto, c.ulica, c.broj, d.ime, "
       "d.prezime, e.op1, e.op2 from zaglavlje a, porezniobveznik b,adresa c, izvjescesastavio "
       "d,tijelo e",
       nullptr},
  };
  return kQueries;
}

// Names must be upper case here: SchemaFor compares them case-sensitively with the names that
// SetFields has upper-cased.
QMap<QString, QStringList> ReportSchema() {
  QMap<QString, QStringList> s;
  s.insert(QStringLiteral("frDBKupac"), Names("K", 1, 9));
  s.insert(QStringLiteral("frDBRacun"), Names("K", 1, 9) + Names("R", 1, 10));
  s.insert(QStringLiteral("frDBKupacSum"), QStringList{"K1"} + Names("R", 6, 10));
  s.insert(QStringLiteral("frDBKupacSumAll"), Names("R", 6, 10));
  s.insert(QStringLiteral("frDBOstalo"), {"NADAN", "NISUNAPLACENIDO", "NAZIV", "OIB", "MJESTO",
                                          "ULICA", "BROJ", "IME", "PREZIME", "OP1", "OP2"});
  return s;
}

QString ReportLayoutPath(const TFW_Info& info) {
  // Nothing is put between the two parts, so AppFolder has to end with a separator.
  return info.AppFolder + QStringLiteral("reports/rep1.lrf");
}

void LoadReportQueries(TFW_Framework& fw, TReportData& out) {
  out.Datasets.clear();
  for (const TReportQuery& q : ReportQueries()) {
    // The entry is added before its query runs, so a query that fails still leaves a closed
    // dataset under its name.
    out.Datasets.emplace_back();
    LoadQuery(fw, q, out.Datasets.back());
  }
}

bool LoadReportLayoutFile(const QString& path, TReportData& out, QString* error) {
  // Filled apart from out, so a layout that fails to load or check leaves out.Layout as it was.
  TReportLayout layout;
  if (!LoadReportLayout(path, layout, error)) return false;
  if (!CheckLayoutFields(layout, SchemaFor(out), error)) return false;
  out.Layout = std::move(layout);
  return true;
}

// No loaded data is at hand here, so the fields are checked against the fixed schema alone; out
// changes only on success.
bool ParseReportLayoutText(const QByteArray& text, TReportLayout& out, QString* error) {
  TReportLayout layout;
  if (!ParseReportLayout(text, layout, error)) return false;
  if (!CheckLayoutFields(layout, ReportSchema(), error)) return false;
  out = std::move(layout);
  return true;
}

kavrel::StepResult PrepareReport(TKavrelCore& core, TReportData& out) {
  out = TReportData();
  const QString notReady = core.NotReadyText();
  if (!notReady.isEmpty()) return kavrel::StepResult::Failed(notReady);
  if (!ReconnectProject(core.Fw, core.DbFileName))
    return kavrel::StepResult::Failed(QStringLiteral("Baza podataka izvještaja nije dostupna."));
  LoadReportQueries(core.Fw, out);
  // Set before the layout is tried, so it stays true when only the layout fails.
  out.DataReady = true;

  out.LayoutPath = ReportLayoutPath(core.Fw.Info);
  QString error;
  // The result is held back until the format is set, since a caller may go on with the loaded data
  // after a layout fault.
  const bool layoutOk = LoadReportLayoutFile(out.LayoutPath, out, &error);
  // Numbers and dates of the report in local notation: 1.234,50 and the short date.
  ApplyFormat(UtilsInfo().LocalFormat);
  out.Format = UtilsInfo().LocalFormat;
  if (!layoutOk) {
    const QString path = QDir::toNativeSeparators(out.LayoutPath);
    // Whether the file exists only chooses the message here. The two-argument arg fills both
    // places in one pass, so a %2 inside the path is not taken for a place marker.
    const QString why =
        !QFileInfo::exists(out.LayoutPath)
            ? QStringLiteral("Predložak izvještaja ne postoji: %1").arg(path)
            : QStringLiteral("Predložak izvještaja %1 nije ispravan: %2").arg(path, error);
    return kavrel::StepResult::Failed(why);
  }
  return kavrel::StepResult::Done();
}

bool RenderReport(const TReportData& data, QPagedPaintDevice& device, QString* error) {
  return RenderReportOn(data, device, error);
}

bool WriteReportPdfFile(const TReportData& data, const QString& pdfPath, QString* error,
                        int* pages) {
  return WriteFileAtomic(
      pdfPath,
      [&](QIODevice& dev, QString* err) {
        QPdfWriter pdf(&dev);
        pdf.setCreator(QStringLiteral("Kavrel"));
        pdf.setTitle(QStringLiteral("OPZ-STAT-1"));
        // At 600 dots per inch the renderer works with 600 / 25.4, about 23.6 dots per millimetre.
        pdf.setResolution(600);
        TRenderStats stats;
        if (!RenderReportOn(data, pdf, err, &stats)) return false;
        // Reached only after a complete rendering; on a rendering fault the caller's page count
        // keeps its old value.
        if (pages) *pages = stats.Pages;
        return true;
      },
      error);
}

bool WriteReportPdf(TKavrelCore& core, const QString& pdfPath, QString* error) {
  TReportData data;
  const kavrel::StepResult prepared = PrepareReport(core, data);
  // A layout fault alone also ends here, even with DataReady set: no PDF is begun without a
  // checked layout.
  if (!prepared.IsDone()) {
    if (error) *error = QStringLiteral("Izvještaj se ne može ispisati u PDF: ") + prepared.Message;
    return false;
  }
  return WriteReportPdfFile(data, pdfPath, error);
}
