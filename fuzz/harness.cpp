/*
 * Feeds arbitrary bytes to one of the program's readers and reports any broken promise as text in
 * the outcome's Violation. RunFuzzTarget picks the function by name; that function resets the
 * shared state through Fresh, hands the bytes over in memory or as a file in a temporary folder,
 * and then checks what the reader left behind. A refused input is a normal result as long as it
 * comes with a reason, which goes into Message. The framework and the core are built once and
 * shared by later runs, so the log, the formats and the current table must be reset before each
 * run. The settings target also starts a framework of its own, because there the start itself is
 * under test.
 */
#include "harness.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cmath>
#include <functional>
#include <memory>

#include "app/commands.h"
#include "db/fw_db.h"
#include "excel/xlsimport.h"
#include "model/catalogue.h"
#include "model/core.h"
#include "util/fw_error.h"
#include "util/fw_utils.h"
#include "xml/dbf/dbf.h"
#include "xml/dbf/tpltable.h"
#include "xml/xmlreader.h"

namespace {

// Answers nothing and keeps what it was shown; no input may ask a question.
class TQuietPrompts : public IPrompts {
 public:
  void ShowMessage(const QString& text, const QString&) override { Messages << text; }
  // The question is kept and -1 goes back as the answer, so a run never waits for a user.
  int Ask(const QString&, const QString& text, const QStringList&) override {
    Questions << text;
    return -1;
  }
  QString PickOpenFile(const QString&, const QString&) override { return QString(); }
  QString PickSaveFile(const QString&, const QString&) override { return QString(); }
  void ProcessEvents() override {}
  bool OpenInDesktop(const QString&, const QString&) override { return false; }
  QStringList Messages;
  QStringList Questions;
};

// Counts the walk's tree items without keeping them.
class TCountingTree : public ITreeSink {
 public:
  void Clear() override { count_ = 0; }
  int AddItem(int parent, const QString&) override {
    // Items are numbered from 0 in the order they are added, so a parent must be below the count
    // so far. With three items, 0 to 2 are valid and 3 sets the flag; -1 passes as no parent.
    if (parent >= count_) bad_ = true;
    return count_++;
  }
  bool Bad() const { return bad_; }

 private:
  int count_ = 0;
  // Clear leaves this flag alone, so a bad parent seen before a Clear is still reported after the
  // load.
  bool bad_ = false;
};

// Points "localappdata" somewhere for the length of a scope.
class TAppDataScope {
 public:
  // Whether the variable existed is kept apart from its value, because qgetenv returns an empty
  // array both for an unset variable and for an empty one.
  explicit TAppDataScope(const QString& folder)
      : had_(qEnvironmentVariableIsSet("localappdata")), old_(qgetenv("localappdata")) {
    qputenv("localappdata", QFile::encodeName(folder));
  }
  ~TAppDataScope() {
    if (had_)
      qputenv("localappdata", old_);
    else
      qunsetenv("localappdata");
  }
  // A copy would put the old value back a second time, possibly in the middle of another scope.
  TAppDataScope(const TAppDataScope&) = delete;
  TAppDataScope& operator=(const TAppDataScope&) = delete;

 private:
  bool had_;
  QByteArray old_;
};

// A program folder of its own with a framework and a core, made once per process.
struct TFuzzContext {
  // The program folder must exist and the prompts must be set before Init runs. The redirected
  // variable is needed only for Init and is put back before the core is built.
  TFuzzContext() {
    QDir().mkpath(Path(QStringLiteral("prog")));
    {
      TAppDataScope scope(Path(QStringLiteral("appdata")));
      fw.SetPrompts(&prompts);
      fw.Init(Path(QStringLiteral("prog/kavrel")));
    }
    core = std::make_unique<TKavrelCore>(fw, prompts);
    core->StartUp();
  }
  QString Path(const QString& name) const { return dir.path() + QLatin1Char('/') + name; }

  // Members are destroyed in reverse order: the core first, then the framework and the prompts it
  // was given, and the folder last. Moving a member changes that order, and the constructor
  // already needs the folder when its body starts.
  QTemporaryDir dir;
  TQuietPrompts prompts;
  TFW_Framework fw;
  std::unique_ptr<TKavrelCore> core;
};

// Built on the first call and then kept for the life of the process, so the cost of start-up is
// paid once and not per input.
TFuzzContext& Context() {
  static TFuzzContext context;
  return context;
}

// Every run starts from the program's state after start-up, whatever the last one did.
TFuzzContext& Fresh() {
  TFuzzContext& c = Context();
  // A text run may have installed a date pattern from its input; this brings back the default set
  // before the next input is read.
  InitUtils();
  ApplyFormat(UtilsInfo().LocalFormat);
  // FuzzXml looks at the last line of the log and FuzzWorkbook searches all of it, so a line left
  // by an earlier run could pass for this one's result.
  c.core->ClearLog();
  c.core->StopRequested = false;
  // FuzzWorkbook expects -1 after its load; a value left over from an earlier run would be blamed
  // on the wrong input.
  c.core->CurrentTable = -1;
  c.prompts.Messages.clear();
  c.prompts.Questions.clear();
  return c;
}

// Truncates first, so the tail of a longer earlier input cannot remain behind a shorter one. A
// short write counts as a failure.
bool WriteBytes(const QString& path, const QByteArray& data) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  const bool ok = f.write(data) == data.size();
  f.close();
  return ok;
}

// The promises every dataset keeps, whatever it was fed.
QString DatasetViolation(const TEX_StringDataset& d) {
  if (d.RecordCount < 0) return d.Name + QStringLiteral(": negative row count");
  // Columns and fields run in parallel, and the check below wants one cell per row in each column.
  // Code that walks rows and fields by index relies on both.
  if (d.Columns.size() != static_cast<size_t>(d.Fields.Count()))
    return d.Name +
           QStringLiteral(": %1 columns for %2 fields").arg(d.Columns.size()).arg(d.Fields.Count());
  for (const TEX_StringColumn& c : d.Columns)
    if (c.size() != d.RecordCount)
      return d.Name + QStringLiteral(": a column holds %1 cells for %2 rows")
                          .arg(c.size())
                          .arg(d.RecordCount);
  return QString();
}

// Returns the first broken table's text, or an empty string when each one keeps the rules.
QString CatalogueViolation(const TKavrelCore& core) {
  for (int i = 0; i < core.Catalogue.Count(); ++i) {
    const QString v = DatasetViolation(*core.Catalogue[i].Data);
    if (!v.isEmpty()) return v;
  }
  return QString();
}

// Keeps only the first violation, since later ones may just follow from it.
void Violate(TFuzzOutcome& o, const QString& what) {
  if (o.Violation.isEmpty()) o.Violation = what;
}

// ---------------------------------------------------------------------------------------
// Numbers and dates.

bool SameDate(const QString& a, const TFW_FormatInfo& fa, const QString& b,
              const TFW_FormatInfo& fb) {
  // A text that cannot be read as a date makes the answer false, so two unreadable texts do not
  // count as the same day.
  QDate da, db;
  return TryTextToDate(a, fa, da) && TryTextToDate(b, fb, db) && da == db;
}

bool SameNumber(const QString& a, const TFW_FormatInfo& fa, const QString& b,
                const TFW_FormatInfo& fb) {
  // The comparison is exact, with no tolerance, so a conversion that loses even the last digit is
  // caught.
  double x = 0, y = 0;
  return TryTextToFloat(a, fa, x) && TryTextToFloat(b, fb, y) && x == y;
}

// A local pattern with a two-digit year cannot hold every year; the round trips of dates
// are only promised for four-digit ones.
bool FourDigitYear(const QString& pattern) {
  // "dd.MM.yyyy" and "DD.MM.YYYY" both pass; "dd.MM.yy" does not.
  return pattern.contains(QStringLiteral("yyyy"), Qt::CaseInsensitive);
}

// Sorts the text with the six tests, runs the conversions whatever the tests said, and then checks
// each promise only where its test passed. A text that is neither a number nor a date still has to
// get through the conversions.
void CheckText(const QString& v, TFuzzOutcome& o) {
  const TFW_FormatInfo& local = UtilsInfo().LocalFormat;
  const TFW_FormatInfo& sql = UtilsInfo().SqlFormat;
  const bool localNumeric = IsLocalNumeric(v);
  const bool sqlNumeric = IsSqlNumeric(v);
  const bool localInteger = IsLocalInteger(v);
  const bool sqlInteger = IsSqlInteger(v);
  const bool localDate = IsLocalDate(v);
  const bool sqlDate = IsSqlDate(v);
  // The conversions never fail, whatever they are given.
  const QString toLocalNumber = SqlNumericToLocal(v);
  const QString toSqlNumber = LocalNumericToSql(v);
  const QString toLocalInteger = SqlIntegerToLocal(v);
  const QString toSqlInteger = LocalIntegerToSql(v);
  const QString toLocalDate = SqlDateToLocal(v);
  const QString toSqlDate = LocalDateToSql(v);
  double d = 0;
  int n = 0;
  QDate date;
  const bool isFloat = TryTextToFloat(v, d);
  (void)TryTextToInt(v, n);
  (void)TryTextToDate(v, date);

  // Blanks around a number are the database's to skip; the SQL test sees a blank as a
  // thousands separator, so the round trip is checked without them.
  const QString sqlNumber = toSqlNumber.trimmed();
  if (localNumeric && !(IsSqlNumeric(sqlNumber) && SameNumber(v, local, sqlNumber, sql)))
    Violate(o, QStringLiteral("local number \"%1\" becomes \"%2\"").arg(v, toSqlNumber));
  // The mirror of the check above: an SQL number must pass the local test after conversion and
  // read back as the same value.
  if (sqlNumeric && !(IsLocalNumeric(toLocalNumber) && SameNumber(v, sql, toLocalNumber, local)))
    Violate(o, QStringLiteral("SQL number \"%1\" becomes \"%2\"").arg(v, toLocalNumber));
  // Integers are checked for their form only; the value is not compared here.
  if (localInteger && !IsSqlInteger(toSqlInteger))
    Violate(o, QStringLiteral("local integer \"%1\" becomes \"%2\"").arg(v, toSqlInteger));
  if (sqlInteger && !IsLocalInteger(toLocalInteger))
    Violate(o, QStringLiteral("SQL integer \"%1\" becomes \"%2\"").arg(v, toLocalInteger));
  if (localDate && !(IsSqlDate(toSqlDate) &&
                     (SameDate(v, local, toSqlDate, sql) || SameDate(v, sql, toSqlDate, sql))))
    Violate(o, QStringLiteral("local date \"%1\" becomes \"%2\"").arg(v, toSqlDate));
  // Under a two-digit pattern 1926 and 2026 both print as 26, so the day could not be recovered
  // and the check is skipped.
  if (sqlDate && FourDigitYear(local.ShortDateFormat) &&
      !(IsLocalDate(toLocalDate) && SameDate(v, sql, toLocalDate, local)))
    Violate(o, QStringLiteral("SQL date \"%1\" becomes \"%2\" under %3")
                   .arg(v, toLocalDate, local.ShortDateFormat));
  if (localDate || sqlDate) {
    // What a date prints as under the current set reads back as the same day.
    const QDate day = [&] {
      // The local reading comes first, but only if the text passed the local test. Otherwise a
      // pure SQL date might be read with day and month in the wrong places.
      QDate x;
      // A local date may be written yyyy-mm-dd as well.
      if (!(localDate && TryTextToDate(v, local, x))) TryTextToDate(v, sql, x);
      return x;
    }();
    const QString shown = DateToText(day, local);
    if (FourDigitYear(local.ShortDateFormat) && !SameDate(shown, local, DateToText(day, sql), sql))
      Violate(o, QStringLiteral("date %1 prints as \"%2\"").arg(day.toString(Qt::ISODate), shown));
  }
  // Infinity and NaN have no two-decimal form that could be compared, so they are left out.
  if (isFloat && std::isfinite(d)) {
    // Two decimals, as the XML file carries amounts, read back within half a cent.
    const QString two = FormatFloat(QStringLiteral("0.00"), d, sql);
    double back = 0;
    // Rounding to cents moves a value by at most 0.005. The relative part allows for the limits of
    // a double: for 1e9 it adds 0.001.
    if (!TryTextToFloat(two, sql, back) || std::fabs(back - d) > 0.005 + 1e-12 * std::fabs(d))
      Violate(o, QStringLiteral("%1 formats as \"%2\"").arg(v, two));
    (void)FormatFloat(QStringLiteral("#,##0.00"), d, local);
    (void)FormatFloat(QString(), d, local);
  }

  // The replacement must go character for character: a CR LF pair has to stay two characters long.
  const QString flat = FlattenQuotedLineBreaks(v);
  if (flat.size() != v.size())
    Violate(o, QStringLiteral("flattening changed the length of \"%1\"").arg(v));
  // An odd count means the position is inside quotes. In a"b, line break, c" the count is 1 at the
  // break, which is a violation; a break after the closing quote sees 2 and may stay. A doubled
  // quote flips the state twice and so changes nothing.
  int quotes = 0;
  for (qsizetype i = 0; i < flat.size(); ++i) {
    if (flat[i] == QLatin1Char('"')) ++quotes;
    if (quotes % 2 == 1 && (flat[i] == QLatin1Char('\r') || flat[i] == QLatin1Char('\n'))) {
      Violate(o, QStringLiteral("a line break inside quotes survived in \"%1\"").arg(v));
      break;
    }
  }
}

}  // namespace

// Each name here needs a branch in RunFuzzTarget, or a run with it ends as an unknown target.
QStringList FuzzTargetNames() {
  return {QStringLiteral("loadtext"), QStringLiteral("xml"), QStringLiteral("xlsx"),
          QStringLiteral("xls"),      QStringLiteral("dbf"), QStringLiteral("text"),
          QStringLiteral("settings")};
}

TFuzzOutcome RunFuzzTarget(const QString& target, const QByteArray& data) {
  if (target == QLatin1String("loadtext")) return FuzzLoadText(data);
  if (target == QLatin1String("xml")) return FuzzXml(data);
  if (target == QLatin1String("xlsx")) return FuzzWorkbook(data, "xlsx");
  if (target == QLatin1String("xls")) return FuzzWorkbook(data, "xls");
  if (target == QLatin1String("dbf")) return FuzzDbf(data);
  if (target == QLatin1String("text")) return FuzzText(data);
  if (target == QLatin1String("settings")) return FuzzSettings(data);
  // A wrong name is a violation rather than a refusal, so a misspelt target cannot look like a
  // passing run.
  TFuzzOutcome o;
  o.Violation = QStringLiteral("unknown target ") + target;
  return o;
}

TFuzzOutcome FuzzLoadText(const QByteArray& data) {
  Fresh();
  TFuzzOutcome o;
  // Bytes that are not valid UTF-8 turn into replacement characters, so any input gives a text to
  // load.
  const QString text = QString::fromUtf8(data);
  // The workbook's layouts in the workbook's mode, and a table whose mode checks values.
  struct TLayout {
    const char* table;
    bool fieldPerLine;
    int mode;
  };
  for (const TLayout& l :
       {TLayout{"Racun", false, 3}, TLayout{"Racun", true, 3}, TLayout{"Kupac", false, 1},
        TLayout{"Tijelo", true, 3}, TLayout{"Zaglavlje", true, 3}}) {
    // Each layout gets a new dataset, so nothing from the previous one can hide or cause a
    // violation. The mode is set before the load.
    std::unique_ptr<TEX_StringDataset> ds = DefineTable(QString::fromLatin1(l.table));
    ds->SetMode(l.mode);
    const bool loaded = ds->LoadText(text, l.fieldPerLine);
    // One layout taking the text is enough for Accepted. Message holds the last refusal, so an
    // accepted input may carry one too.
    o.Accepted = o.Accepted || loaded;
    if (!loaded) {
      if (ds->ErrorText.isEmpty())
        Violate(o, QStringLiteral("%1: refused without a reason").arg(l.table));
      o.Message = ds->ErrorText;
    }
    // Checked after a refusal as well: a load that gives up must still leave columns and row count
    // in step.
    const QString v = DatasetViolation(*ds);
    if (!v.isEmpty()) Violate(o, v);
    // What was loaded can be shown again, in both layouts.
    (void)ds->GetText(false, false);
    (void)ds->GetText(true, true);
  }
  return o;
}

TFuzzOutcome FuzzXml(const QByteArray& data) {
  TFuzzContext& c = Fresh();
  TFuzzOutcome o;
  const QString file = c.Path(QStringLiteral("input.xml"));
  if (!WriteBytes(file, data)) {
    o.Violation = QStringLiteral("cannot write ") + file;
    return o;
  }
  TCountingTree tree;
  try {
    const kavrel::StepResult r = LoadXmlReport(*c.core, file, &tree);
    // Anything but a failed status counts as accepted here, while FuzzWorkbook asks for IsDone.
    o.Accepted = !r.IsFailed();
    if (r.IsFailed()) {
      o.Message = r.Message;
      if (o.Message.isEmpty()) Violate(o, QStringLiteral("load refused without a reason"));
    }
  } catch (const TKavrelError& e) {
    // A thrown program error is another way of refusing the file and needs a text just the same.
    // Other exception types are not caught and leave the harness.
    o.Message = e.Message();
    if (o.Message.isEmpty()) Violate(o, QStringLiteral("load refused without a reason"));
  }
  // An accepted load must have reached its closing log line. The empty test comes first because
  // last() needs at least one entry.
  if (o.Accepted && (c.core->Log().isEmpty() || c.core->Log().last() != "XML Load -------------"))
    Violate(o, QStringLiteral("the load did not finish its run log"));
  if (tree.Bad()) Violate(o, QStringLiteral("a tree item names a parent that does not exist"));
  const QString v = CatalogueViolation(*c.core);
  if (!v.isEmpty()) Violate(o, v);

  int errors = 0;
  bool emptyMessage = false;
  try {
    // Validation runs even after a failed load, because the two verdicts are compared below. The
    // callback only notes whether some diagnostic came without a text.
    errors = ValidateXmlFileWith(file, [&](const TXmlDiagnostic& d) {
      if (d.Message.trimmed().isEmpty()) emptyMessage = true;
    });
  } catch (const TKavrelError& e) {
    Violate(o, QStringLiteral("validation threw: ") + e.Message());
  }
  if (emptyMessage) Violate(o, QStringLiteral("validation reported an error without a text"));
  // A file the reader cannot parse is not a valid report either.
  if (!o.Accepted && errors == 0)
    Violate(o, QStringLiteral("the load failed (%1) but validation found nothing").arg(o.Message));
  return o;
}

TFuzzOutcome FuzzWorkbook(const QByteArray& data, const char* suffix) {
  TFuzzContext& c = Fresh();
  TFuzzOutcome o;
  const QString file = c.Path(QStringLiteral("input.") + QLatin1String(suffix));
  if (!WriteBytes(file, data)) {
    o.Violation = QStringLiteral("cannot write ") + file;
    return o;
  }
  try {
    // A refusal can arrive as an exception with its own text or as a status that is not done; in
    // the second case the reason is looked up in the log.
    o.Accepted = LoadWorkbook(*c.core, file, nullptr).IsDone();
  } catch (const TKavrelError& e) {
    o.Message = e.Message();
    if (o.Message.isEmpty()) Violate(o, QStringLiteral("load refused without a reason"));
  }
  const QStringList& log = c.core->Log();
  if (!o.Accepted && o.Message.isEmpty()) {
    // The reason is in the run log: the reader's error, a table's error or no markers.
    const QString prefix = QStringLiteral("XLS Load ");
    // The last matching line wins, and the prefix is cut off: "XLS Load No table markers" leaves
    // "No table markers".
    QString why;
    for (const QString& line : log)
      if (line.startsWith(QStringLiteral("XLS Load Error")) ||
          line.startsWith(QStringLiteral("XLS Load ERROR")) ||
          line.startsWith(QStringLiteral("XLS Load No table markers")))
        why = line.mid(prefix.size());
    // Empty brackets mean an error was logged without its text, which counts as no reason.
    if (why.isEmpty() || why == QStringLiteral("Error starting Excel: []"))
      Violate(o, QStringLiteral("the workbook was refused without a reason: ") +
                     log.join(QStringLiteral(" | ")));
    o.Message = why;
  }
  const QString v = CatalogueViolation(*c.core);
  if (!v.isEmpty()) Violate(o, v);
  if (c.core->CurrentTable != -1) Violate(o, QStringLiteral("the load left a current table"));
  return o;
}

// The input starts with four bytes, lowest first: 31 bits of table length, and a top bit that is
// set when there is no memo file. A table of 300 bytes without a memo starts 2C 01 00 80. FuzzDbf
// unpacks the same layout, so both must change together.
QByteArray PackDbfInput(const QByteArray& dbf, const QByteArray* dbt) {
  quint32 n = static_cast<quint32>(dbf.size());
  if (!dbt) n |= 0x80000000u;
  QByteArray out(4, '\0');
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((n >> (8 * i)) & 0xFF);
  out += dbf;
  if (dbt) out += *dbt;
  return out;
}

TFuzzOutcome FuzzDbf(const QByteArray& data) {
  TFuzzContext& c = Fresh();
  TFuzzOutcome o;
  if (data.size() < 4) {
    o.Message = QStringLiteral("input shorter than its length field");
    return o;
  }
  quint32 n = 0;
  // The cast to unsigned char keeps bytes from 0x80 up from being sign-extended into the higher
  // bits.
  for (int i = 0; i < 4; ++i) n |= quint32(static_cast<unsigned char>(data[i])) << (8 * i);
  const bool withDbt = (n & 0x80000000u) == 0;
  // The length comes from the input and may be too large, so it is cut to what is there: 1000 in
  // an input of 104 bytes gives a table of 100. The rest, possibly nothing, is the memo.
  const qsizetype dbfSize = std::min<qsizetype>(n & 0x7FFFFFFFu, data.size() - 4);
  const QByteArray dbf = data.mid(4, dbfSize);
  const QByteArray dbt = data.mid(4 + dbfSize);

  TDbfTable table;
  QString error;
  const bool read = table.Read(dbf, withDbt ? &dbt : nullptr, &error);
  if (!read && error.isEmpty()) Violate(o, QStringLiteral("table refused without a reason"));
  if (read) {
    // Callers pair values with fields by index, so each record needs as many values as the table
    // has fields.
    for (const TDbfRecord& r : table.Records())
      if (r.Values.size() != table.Fields().size()) {
        Violate(o, QStringLiteral("a record has %1 values for %2 fields")
                       .arg(r.Values.size())
                       .arg(table.Fields().size()));
        break;
      }
  }

  // The same bytes as the program's template table on disk.
  const QString folder = c.Path(QStringLiteral("tpl"));
  QDir().mkpath(folder);
  const QString path = folder + QStringLiteral("/TPL_XML.DBF");
  const QString memo = folder + QStringLiteral("/TPL_XML.DBT");
  // The folder is kept between runs, so a memo from an earlier input would otherwise lie beside a
  // table that has none.
  QFile::remove(memo);
  if (!WriteBytes(path, dbf) || (withDbt && !WriteBytes(memo, dbt))) {
    Violate(o, QStringLiteral("cannot write ") + folder);
    return o;
  }
  TTemplateFragments fragments;
  QString why;
  o.Accepted = ReadTemplateTable(path, fragments, &why);
  o.Message = o.Accepted ? error : why;
  if (!o.Accepted && why.isEmpty()) Violate(o, QStringLiteral("template refused without a reason"));
  // The two readers are compared in one direction: a template must not come out of a table that
  // Read refused, but a readable table need not be a template.
  if (o.Accepted && !read)
    Violate(o, QStringLiteral("the template was read from a table the reader refused: ") + error);
  if (o.Accepted) {
    for (int k = 0; k < kTplKindCount; ++k) {
      const QByteArray& t = fragments.Text[k];
      // Invalid bytes become replacement characters on decoding and do not encode back to
      // themselves, so the round trip exposes them.
      if (fragments.Present[k] && QString::fromUtf8(t).toUtf8() != t)
        Violate(o, QStringLiteral("fragment %1 is not UTF-8").arg(TplKindName(k)));
    }
  }
  return o;
}

TFuzzOutcome FuzzText(const QByteArray& data) {
  Fresh();
  TFuzzOutcome o;
  const QString all = QString::fromUtf8(data);
  // The first line is a date pattern and the rest is the value: "dd.MM.yyyy", a line break, then
  // "01.02.2024". Without a line break the whole input is the value and the default formats stay.
  const qsizetype nl = all.indexOf(QLatin1Char('\n'));
  const QString pattern = nl >= 0 ? all.left(nl) : QString();
  const QString value = nl >= 0 ? all.mid(nl + 1) : all;
  if (!pattern.isEmpty()) {
    InitUtils(pattern);
    const TFW_FormatInfo& local = UtilsInfo().LocalFormat;
    // Any pattern may come in, but the set made from it must be usable; this is checked before the
    // set is applied.
    if (!IsUsableShortDateFormat(local.ShortDateFormat) || local.DateSeparator.isNull())
      Violate(o, QStringLiteral("pattern \"%1\" gave an unusable set \"%2\"")
                     .arg(pattern, local.ShortDateFormat));
    ApplyFormat(local);
  }
  CheckText(value, o);
  o.Accepted = true;
  // Fresh resets the formats as well; doing it here keeps the input's pattern from reaching code
  // that runs before the next Fresh.
  InitUtils();
  return o;
}

TFuzzOutcome FuzzSettings(const QByteArray& data) {
  TFuzzContext& c = Fresh();
  TFuzzOutcome o;
  const QString prog = c.Path(QStringLiteral("settings/prog"));
  QDir().mkpath(prog);
  if (!WriteBytes(prog + QStringLiteral("/kavrel.ini"), data)) {
    o.Violation = QStringLiteral("cannot write the settings file");
    return o;
  }
  TQuietPrompts prompts;
  {
    // Declared before the framework, so the variable is put back only after the framework is gone.
    // The prompts live outside the block and can be read after it.
    TAppDataScope scope(c.Path(QStringLiteral("settings/appdata")));
    TFW_Framework fw;
    fw.SetPrompts(&prompts);
    try {
      // The settings file has to be in the program folder by now, since this start is what the
      // input is meant to test.
      fw.Init(prog + QStringLiteral("/kavrel"));
      o.Accepted = true;
    } catch (const TKavrelError& e) {
      o.Message = e.Message();
      if (o.Message.isEmpty()) Violate(o, QStringLiteral("start refused without a reason"));
    }
    // The checks need a framework that started; after a refusal only the reason counts.
    if (o.Accepted) {
      const TFW_Info& i = fw.Info;
      if (!IsUsableShortDateFormat(i.ShortDateFormat))
        Violate(o,
                QStringLiteral("unusable short date format \"%1\" in use").arg(i.ShortDateFormat));
      for (const QString& f : {i.TempFolder, i.DbFolder, i.SettingsFolder})
        if (!QDir(f).exists()) Violate(o, QStringLiteral("folder %1 was not made").arg(f));
    }
    // What was shown to the user replaces the exception's text, with several messages joined into
    // one.
    if (!prompts.Messages.isEmpty()) o.Message = prompts.Messages.join(QStringLiteral(" | "));
  }
  InitUtils();
  return o;
}
