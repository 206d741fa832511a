#include "app/cli.h"

#include <QFile>
#include <QFileInfo>
#include <memory>
#include <new>

#include "app/cli_einvoice.h"
#include "app/commands.h"
#include "app/road.h"
#include "check/schemacheck.h"
#include "db/fw_rundatabase.h"
#include "model/core.h"
#include "print/printreport.h"
#include "util/amount.h"
#include "util/fw_error.h"
#include "util/fw_files.h"
#include "xml/writer/xmlwriter.h"
#include "xml/xmlreader.h"

namespace {

const char* kUsage = R"(Kavrel 2.2 - OPZ-STAT-1 (statisticki izvjestaj o nenaplacenim racunima)

Usage:
  kavrel                                   open the window
  kavrel report INPUT [-o OUT.xml] [--pdf OUT.pdf] [--force]
                                           INPUT is .xml, .xlsx or .xls: load, database write,
                                           calculation, summary (printed as NAZIV<TAB>value),
                                           the pre-filing check (findings on standard error);
                                           -o writes the OPZ-STAT-1 XML file, --pdf the printed
                                           report; with an error of the check neither is
                                           written unless --force (then exit 1 all the same)
  kavrel check INPUT                       the road and the pre-filing check, nothing written
)";

const char* kUsageTail =
    R"(  kavrel template -o FILE.xlsx             the template workbook built from the sample report
  kavrel validate FILE.xml                 validation against the official schema (a document
                                           that names a DTD: the validating parse against it)
  kavrel --help, -h                        this text
  kavrel --version                         the program's name and version

Exit codes: 0 done, 1 failed or the check found an error, 2 wrong usage.
)";

const char* kVersion = "Kavrel 2.2\n";

// Run log to standard error: a line is printed once the next one starts (LogAppend adds to
// the line being written), message boxes immediately.
class TCliPrompts : public TStderrPrompts {
 public:
  explicit TCliPrompts(QTextStream& err) : err_(err) {}
  ~TCliPrompts() override { Flush(); }
  void ShowMessage(const QString& text, const QString& caption = QString()) override {
    Flush();
    err_ << (caption.isEmpty() ? text : caption + QStringLiteral(": ") + text) << '\n';
    err_.flush();
    Messages << text;
  }
  void OnLogCleared() override { Flush(); }
  void OnLogLine(const QString& line) override {
    Flush();
    pending_ = line;
    has_ = true;
  }
  void OnLogAppend(const QString& text) override {
    if (has_) pending_ += text;
  }
  void Flush() {
    if (!has_) return;
    err_ << pending_ << '\n';
    err_.flush();
    has_ = false;
  }
  QStringList Messages;

 private:
  QTextStream& err_;
  QString pending_;
  bool has_ = false;
};

struct TCliContext {
  TCliContext(const QString& programPath, QTextStream& err) : prompts(err) {
    fw.SetPrompts(&prompts);
    fw.Init(programPath);
    // Each command-line run works on a database of its own, so that runs sharing a data
    // folder never see each other's report.
    runDb = std::make_unique<kavrel::RunDatabase>(fw);
    core = std::make_unique<TKavrelCore>(fw, prompts);
    if (runDb->Claimed().IsDone()) core->DbFileName = runDb->FileName();
    core->StartUp();
  }
  ~TCliContext() {
    prompts.Flush();
    core.reset();
    runDb.reset();
    CloseProject(fw);
  }
  TFW_Framework fw;
  TCliPrompts prompts;
  std::unique_ptr<kavrel::RunDatabase> runDb;
  std::unique_ptr<TKavrelCore> core;
};

int Fail(QTextStream& err, const QString& message) {
  err << "kavrel: " << message << '\n';
  err.flush();
  return 1;
}

// Wrong usage: the reason and the usage on standard error, exit code 2, so that a typo in a
// script ends at once instead of doing something else.
int Usage(QTextStream& err, const QString& message) {
  err << "kavrel: " << message << "\n\n" << kUsage << kavrel::kEInvoiceUsage << kUsageTail;
  err.flush();
  return 2;
}

// An option's file name: present and not empty.
bool TakeFileArgument(const QStringList& args, int& i, QString& target, QString* why) {
  const QString& option = args[i];
  if (i + 1 >= args.size() || args[i + 1].trimmed().isEmpty()) {
    *why = option + QStringLiteral(" needs a file name");
    return false;
  }
  target = args[++i];
  return true;
}

void PrintSummary(const TKavrelCore& core, QTextStream& out) {
  for (const TSummaryRow& r : core.Summary.Rows) {
    out << r.Naziv << '\t';
    // An amount to the cent as computed, never through a double.
    if (r.Cents)
      out << kavrel::CentsText(*r.Cents);
    else if (r.Vrijednost)
      out << QString::number(*r.Vrijednost, 'f', r.IsCount ? 0 : 2);
    out << '\n';
  }
  out.flush();
}

struct TReportArgs {
  QString Input, XmlOut, PdfOut;
  bool Force = false;
  // --e-racuni and its options: the report from issued e-invoices instead of INPUT.
  bool EInvoices = false;
  kavrel::einv::TEInvoiceSource Source;
};

// report INPUT [-o OUT.xml] [--pdf OUT.pdf] [--force]; check INPUT. 0 when the arguments
// are usable, else the usage's exit code.
int ParseReportArgs(const QStringList& args, bool outputs, TReportArgs* r, QTextStream& err) {
  for (int i = 0; i < args.size(); ++i) {
    const QString& a = args[i];
    QString why;
    if (outputs && (a == QLatin1String("-o") || a == QLatin1String("--pdf"))) {
      if (!TakeFileArgument(args, i, a == QLatin1String("-o") ? r->XmlOut : r->PdfOut, &why))
        return Usage(err, why);
    } else if (outputs && a == QLatin1String("--force")) {
      r->Force = true;
    } else if (kavrel::TakeEInvoiceOption(args, i, r->Source, &why) || !why.isEmpty()) {
      if (!why.isEmpty()) return Usage(err, why);
      r->EInvoices = true;
    } else if (a.startsWith('-')) {
      return Usage(err, QStringLiteral("unknown option ") + a);
    } else if (r->Input.isEmpty()) {
      r->Input = a;
    } else {
      return Usage(err, QStringLiteral("more than one input file"));
    }
  }
  if (r->EInvoices) {
    if (!r->Input.isEmpty()) return Usage(err, QStringLiteral("--e-racuni takes no INPUT file"));
    const QString problem = kavrel::EInvoiceUsageProblem(r->Source);
    return problem.isEmpty() ? 0 : Usage(err, problem);
  }
  if (r->Input.isEmpty()) return Usage(err, QStringLiteral("an input file is needed"));
  return 0;
}

int AfterRoad(TCliContext& ctx, const kavrel::StepResult& road, const TReportArgs& a,
              bool checkOnly, QTextStream& out, QTextStream& err);

// The road from a folder of e-invoices and the period's payments.
int RunEInvoiceReport(const QString& programPath, const TReportArgs& a, bool checkOnly,
                      QTextStream& out, QTextStream& err) {
  TCliContext ctx(programPath, err);
  if (!ctx.runDb->Claimed().IsDone()) return Fail(err, ctx.runDb->Claimed().Message);
  kavrel::einv::TEInvoiceSource source = a.Source;
  kavrel::FillCompilerFromSettings(ctx.fw.Info.SettingsFile, source);
  const kavrel::StepResult road = kavrel::RunEInvoiceRoad(*ctx.core, source);
  return AfterRoad(ctx, road, a, checkOnly, out, err);
}

// The road and the check; with outputs, the files. Findings go to standard error one a
// line ("GREŠKA ..." / "UPOZORENJE ..."); an error means exit 1 and no file unless forced.
int RunReport(const QString& programPath, const TReportArgs& a, bool checkOnly, QTextStream& out,
              QTextStream& err) {
  if (a.EInvoices) return RunEInvoiceReport(programPath, a, checkOnly, out, err);
  if (!kavrel::FileUsable(a.Input))
    return Fail(err, QStringLiteral("Datoteka ne postoji! (%1)").arg(a.Input));
  kavrel::ReportSource source;
  if (!kavrel::SourceOf(a.Input, &source))
    return Fail(err,
                QStringLiteral("unknown input type (expected .xml, .xlsx or .xls): ") + a.Input);

  TCliContext ctx(programPath, err);
  if (!ctx.runDb->Claimed().IsDone()) return Fail(err, ctx.runDb->Claimed().Message);
  TKavrelCore& core = *ctx.core;
  const QString abs = QFileInfo(a.Input).absoluteFilePath();
  (source == kavrel::ReportSource::Xml ? core.XmlPath : core.WorkbookPath) = abs;
  const kavrel::StepResult road = kavrel::RunRoad(core, source, abs, nullptr);
  return AfterRoad(ctx, road, a, checkOnly, out, err);
}

// What follows the road of every report command: the summary, the findings, the files.
int AfterRoad(TCliContext& ctx, const kavrel::StepResult& road, const TReportArgs& a,
              bool checkOnly, QTextStream& out, QTextStream& err) {
  TKavrelCore& core = *ctx.core;
  ctx.prompts.Flush();
  // A report that is not whole gives no totals: they would pass for the report's.
  if (!road.IsDone()) return Fail(err, road.Message);
  if (!checkOnly) PrintSummary(core, out);

  for (const kavrel::Finding& f : core.CheckFindings) err << kavrel::FindingLine(f) << '\n';
  const int errors = kavrel::CountOf(core.CheckFindings, kavrel::Severity::Error);
  const int warnings = kavrel::CountOf(core.CheckFindings, kavrel::Severity::Warning);
  err << QStringLiteral("Provjera: %1 grešaka, %2 upozorenja").arg(errors).arg(warnings) << '\n';
  err.flush();
  if (checkOnly) return errors > 0 ? 1 : 0;
  if (errors > 0 && !a.Force && (!a.XmlOut.isEmpty() || !a.PdfOut.isEmpty()))
    return Fail(err, QStringLiteral("Izvještaj ima grešaka (%1): datoteke nisu zapisane "
                                    "(--force ih ipak zapisuje).")
                         .arg(errors));

  if (!a.XmlOut.isEmpty()) {
    core.XmlOutPath = QFileInfo(a.XmlOut).absoluteFilePath();
    kavrel::Findings schema;
    // The document the check built and validated a moment ago, from the same database.
    const kavrel::StepResult written =
        GenerateXmlReport(core, a.Force, &schema, &core.CheckedDocument);
    ctx.prompts.Flush();
    // Forced, a document that fails the schema is written all the same; its faults were
    // among the check's findings above.
    const bool forcedWrite = a.Force && written.IsFailed() && !schema.empty();
    if (!written.IsDone() && !forcedWrite) {
      for (const kavrel::Finding& f : schema) err << kavrel::FindingLine(f) << '\n';
      return Fail(err, (written.Message.isEmpty() ? QStringLiteral("Greška!") : written.Message) +
                           QLatin1Char(' ') + a.XmlOut);
    }
  }
  if (!a.PdfOut.isEmpty()) {
    QString why;
    if (!WriteReportPdf(core, QFileInfo(a.PdfOut).absoluteFilePath(), &why))
      return Fail(err, why.isEmpty() ? QStringLiteral("the PDF could not be written") : why);
  }
  return errors > 0 ? 1 : 0;
}

int CmdReport(const QString& programPath, const QStringList& args, QTextStream& out,
              QTextStream& err) {
  TReportArgs a;
  if (const int usage = ParseReportArgs(args, true, &a, err)) return usage;
  return RunReport(programPath, a, false, out, err);
}

int CmdCheck(const QString& programPath, const QStringList& args, QTextStream& out,
             QTextStream& err) {
  TReportArgs a;
  if (const int usage = ParseReportArgs(args, false, &a, err)) return usage;
  return RunReport(programPath, a, true, out, err);
}

int CmdTemplate(const QString& programPath, const QStringList& args, QTextStream& err) {
  QString outPath;
  for (int i = 0; i < args.size(); ++i) {
    QString why;
    if (args[i] != QLatin1String("-o"))
      return Usage(err, QStringLiteral("unknown option ") + args[i]);
    if (!TakeFileArgument(args, i, outPath, &why)) return Usage(err, why);
  }
  if (outPath.isEmpty()) return Usage(err, QStringLiteral("template needs -o FILE.xlsx"));
  TCliContext ctx(programPath, err);
  QString why;
  if (!WriteTemplateWorkbook(*ctx.core, QFileInfo(outPath).absoluteFilePath(), &why))
    return Fail(err, why.isEmpty() ? QStringLiteral("the template could not be written") : why);
  return 0;
}

// Whether a document names a DTD before its root element: such a document keeps the
// validating parse against its own DTD.
bool NamesDtd(const QString& file) {
  QFile f(file);
  if (!f.open(QIODevice::ReadOnly)) return false;
  const QByteArray head = f.read(64 * 1024);
  const qsizetype doctype = head.indexOf("<!DOCTYPE");
  if (doctype < 0) return false;
  // The root element is the first "<" that starts no declaration, comment or PI.
  for (qsizetype i = head.indexOf('<'); i >= 0 && i < doctype; i = head.indexOf('<', i + 1)) {
    const char next = i + 1 < head.size() ? head[i + 1] : '\0';
    if (next != '?' && next != '!') return false;
  }
  return true;
}

int CmdValidateFile(const QString& programPath, const QStringList& args, QTextStream& out,
                    QTextStream& err) {
  if (args.size() != 1 || args[0].startsWith('-'))
    return Usage(err, QStringLiteral("validate needs one file"));
  if (!kavrel::FileUsable(args[0]))
    return Fail(err, QStringLiteral("Datoteka ne postoji! (%1)").arg(args[0]));
  TCliContext ctx(programPath, err);
  const QString file = QFileInfo(args[0]).absoluteFilePath();
  // The validators read the file whole; the report reader's bounds come first.
  const QString beyond = XmlFileBeyondBounds(file);
  if (!beyond.isEmpty()) return Fail(err, beyond);
  if (NamesDtd(file)) {
    const int errors = ValidateXmlFile(*ctx.core, file);
    for (const QString& line : ctx.core->Log())
      if (line.startsWith(QLatin1String("Line: ")) || line.startsWith(QLatin1String("Error: ")))
        out << CutQuotedValues(line) << '\n';
    out.flush();
    return errors > 0 ? 1 : 0;
  }
  const kavrel::Findings found =
      kavrel::ValidateFileAgainstSchema(file, kavrel::SchemaFileIn(ctx.fw.Info.AppFolder));
  for (const kavrel::Finding& f : found) out << CutQuotedValues(kavrel::FindingLine(f)) << '\n';
  out.flush();
  return found.empty() ? 0 : 1;
}

}  // namespace

bool IsCliInvocation(const QStringList& args) {
  // The window takes only its own picture option and Qt's window options; anything else is
  // for the command line, which answers a typo with its usage instead of a window that waits.
  static const QStringList kWindowOptions = {
      QStringLiteral("--screenshot"),     QStringLiteral("-platform"),
      QStringLiteral("-display"),         QStringLiteral("-style"),
      QStringLiteral("-stylesheet"),      QStringLiteral("-geometry"),
      QStringLiteral("-reverse"),         QStringLiteral("-platformtheme"),
      QStringLiteral("-qwindowgeometry"), QStringLiteral("-qwindowtitle"),
      QStringLiteral("-session"),         QStringLiteral("-fontengine")};
  if (args.isEmpty() || kWindowOptions.contains(args.first())) return false;
  // "kavrel FILE", as the desktop starts it for a report the user opened: the window reads it.
  kavrel::ReportSource source;
  return !(args.size() == 1 && kavrel::FileUsable(args[0]) && kavrel::SourceOf(args[0], &source));
}

int RunCli(const QString& programPath, const QStringList& args, QTextStream& out,
           QTextStream& err) {
  if (args.isEmpty()) return Usage(err, QStringLiteral("no command given"));
  const QString cmd = args.first();
  if (cmd == QLatin1String("--help") || cmd == QLatin1String("-h") ||
      cmd == QLatin1String("help")) {
    out << kUsage << kavrel::kEInvoiceUsage << kUsageTail;
    out.flush();
    return 0;
  }
  if (cmd == QLatin1String("--version")) {
    out << kVersion;
    out.flush();
    return 0;
  }
  const QStringList rest = args.mid(1);
  try {
    if (cmd == QLatin1String("report")) return CmdReport(programPath, rest, out, err);
    if (cmd == QLatin1String("check")) return CmdCheck(programPath, rest, out, err);
    if (cmd == QLatin1String("template")) return CmdTemplate(programPath, rest, err);
    if (cmd == QLatin1String("validate")) return CmdValidateFile(programPath, rest, out, err);
  } catch (const TKavrelError& e) {
    return Fail(err, e.Message());
  } catch (const std::bad_alloc&) {
    return Fail(err, QStringLiteral("Nema dovoljno memorije za ovu datoteku."));
  } catch (const std::exception& e) {
    return Fail(err, QString::fromUtf8(e.what()));
  }
  return Usage(err, QStringLiteral("unknown command ") + cmd);
}
