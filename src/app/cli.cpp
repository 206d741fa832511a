#include "app/cli.h"

#include <QFile>
#include <QFileInfo>
#include <memory>
#include <new>

#include "app/cli_einvoice.h"
#include "app/commands.h"
#include "app/road.h"
#include "db/fw_engine.h"
#include "db/fw_rundatabase.h"
#include "model/core.h"
#include "platform/fileidentity.h"
#include "platform/stopsignal.h"
#include "print/printreport.h"
#include "util/amount.h"
#include "util/fw_error.h"
#include "util/fw_files.h"
#include "util/fw_utils.h"
#include "xml/schema/schemacheck.h"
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
    R"(  kavrel template -o FILE.xlsx [--force]   the template workbook built from the sample report
                                           (an existing FILE is replaced only with --force)
  kavrel validate FILE.xml                 validation against the official schema (a document
                                           that names a DTD: the validating parse against it)
  kavrel --help, -h                        this text
  kavrel --version                         the program's name and version

An output is never the input nor the other output. Each option is given once.
Exit codes: 0 done, 1 failed or the check found an error, 2 wrong usage; stopped by a
signal: 130 (Ctrl-C), 143 (SIGTERM), 129 (SIGHUP), with nothing half-written.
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
  // The pump's turn: a signal becomes STOP, again after a step that cleared it.
  void ProcessEvents() override {
    if (Core && kavrel::StopSignal() != 0) Core->StopRequested = true;
  }
  TKavrelCore* Core = nullptr;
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

// What a command works with. withDatabase: a run database of its own in the data folder;
// without, no data folder is made or touched (validate, template need none).
struct TCliContext {
  TCliContext(const QString& programPath, QTextStream& err, bool withDatabase = true)
      : prompts(err) {
    fw.SetPrompts(&prompts);
    fw.Init(programPath, withDatabase);
    core = std::make_unique<TKavrelCore>(fw, prompts);
    prompts.Core = core.get();
    if (!withDatabase) {
      ApplyFormat(fw.Info.SystemFormat);  // as StartUp does, without claiming a database
      core->Summary.Define();
      return;
    }
    // Each command-line run works on a database of its own, so that runs sharing a data
    // folder never see each other's report.
    runDb = std::make_unique<kavrel::RunDatabase>(fw);
    if (runDb->Claimed().IsDone()) {
      core->DbFileName = runDb->FileName();
      // What a second signal removes when it ends the run at once.
      const QString db = fw.Info.DbFolder + runDb->FileName();
      kavrel::SetStopLeftovers({db, db + QStringLiteral(".$")});
    }
    core->StartUp();
  }
  ~TCliContext() {
    prompts.Core = nullptr;
    prompts.Flush();
    core.reset();
    runDb.reset();
    CloseProject(fw);
    kavrel::SetStopLeftovers({});
  }
  TFW_Framework fw;
  TCliPrompts prompts;
  std::unique_ptr<kavrel::RunDatabase> runDb;
  std::unique_ptr<TKavrelCore> core;
};

// A failure on standard error; an engine's error in Croatian, its English text before it
// as a run-log line.
int Fail(QTextStream& err, const QString& message) {
  const QString shown = kavrel::EngineErrorInCroatian(message);
  if (!shown.isEmpty()) err << "Engine: " << message << '\n';
  err << "kavrel: " << (shown.isEmpty() ? message : shown) << '\n';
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

// An option's file name: present, not empty, and the option not given before (a second
// -o would silently win over the first).
bool TakeFileArgument(const QStringList& args, int& i, QString& target, QString* why) {
  const QString& option = args[i];
  if (!target.isEmpty()) {
    *why = option + QStringLiteral(" given twice");
    return false;
  }
  if (i + 1 >= args.size() || args[i + 1].trimmed().isEmpty()) {
    *why = option + QStringLiteral(" needs a file name");
    return false;
  }
  target = args[++i];
  return true;
}

// A switch given once.
bool TakeSwitch(const QString& option, bool& target, QString* why) {
  if (target) {
    *why = option + QStringLiteral(" given twice");
    return false;
  }
  target = true;
  return true;
}

// Why a file the user named cannot be read as one: missing, a folder, a device or a pipe
// (a FIFO would block the reader forever), or unreadable. Empty when it can be read.
QString InputProblem(const QString& path) {
  const QFileInfo fi(path);
  if (path.trimmed().isEmpty() || !fi.exists())
    return QStringLiteral("Datoteka ne postoji! (%1)").arg(path);
  if (fi.isDir()) return QStringLiteral("%1 je mapa, a ne datoteka.").arg(path);
  if (!fi.isFile())
    return QStringLiteral("%1 je uređaj, cijev ili utičnica, a ne datoteka.").arg(path);
  if (!fi.isReadable())
    return QStringLiteral("Datoteka %1 se ne može čitati (nema dozvole).").arg(path);
  return QString();
}

// An output that is the input, or both outputs in one file, would destroy what the run
// reads or writes: wrong usage, named with the path as typed. 0 when they are apart.
int RefuseOverlap(QTextStream& err, const QString& input, const QString& xmlOut,
                  const QString& pdfOut) {
  auto refuse = [&err](const QString& text) {
    err << "kavrel: " << text << '\n';
    err.flush();
    return 2;
  };
  for (const QString& out : {xmlOut, pdfOut})
    if (kavrel::SameFile(input, out))
      return refuse(QStringLiteral("Izlazna datoteka %1 je ulazna datoteka %2: ne zapisujem preko "
                                   "ulaza, izaberite drugo ime.")
                        .arg(out, input));
  if (kavrel::SameFile(xmlOut, pdfOut))
    return refuse(QStringLiteral("XML (-o %1) i PDF (--pdf %2) su ista datoteka: izaberite dva "
                                 "različita imena.")
                      .arg(xmlOut, pdfOut));
  return 0;
}

// After a signal: what the user reads, truthfully, and the exit code 128 + signal.
int Interrupted(QTextStream& err, const QStringList& written) {
  const QString how = kavrel::StopSignalName();
  err << "kavrel: "
      << (written.isEmpty()
              ? QStringLiteral("Prekinuto (%1); ništa nije zapisano.").arg(how)
              : QStringLiteral("Prekinuto (%1); prije prekida zapisano je cijelo: %2.")
                    .arg(how, written.join(QStringLiteral(", "))))
      << '\n';
  err.flush();
  kavrel::StopAnnounced();
  return kavrel::StopExitCode();
}

// Standard output that did not take what was written (a full disk, a closed pipe) fails
// the run: the totals the caller reads would be cut.
bool StdoutFailed(QTextStream& out, QTextStream& err) {
  out.flush();
  if (out.status() == QTextStream::Ok) return false;
  err << "kavrel: Ne mogu pisati na standardni izlaz (pun disk ili zatvoren izlaz): "
         "ispis nije potpun.\n";
  err.flush();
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
      if (!TakeSwitch(a, r->Force, &why)) return Usage(err, why);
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
    if (!problem.isEmpty()) return Usage(err, problem);
    // No output over a statement or a payments sheet, nor over the other output.
    for (const QString& in : r->Source.Statements + r->Source.PaymentSheets)
      if (const int code = RefuseOverlap(err, in, r->XmlOut, r->PdfOut)) return code;
    return RefuseOverlap(err, QString(), r->XmlOut, r->PdfOut);
  }
  if (r->Input.isEmpty()) return Usage(err, QStringLiteral("an input file is needed"));
  return RefuseOverlap(err, r->Input, r->XmlOut, r->PdfOut);
}

int AfterRoad(TCliContext& ctx, const kavrel::StepResult& road, const TReportArgs& a,
              bool checkOnly, QTextStream& out, QTextStream& err);

// The road from a folder of e-invoices and the period's payments.
int RunEInvoiceReport(const QString& programPath, const TReportArgs& a, bool checkOnly,
                      QTextStream& out, QTextStream& err) {
  if (kavrel::StopSignal() != 0) return Interrupted(err, {});
  TCliContext ctx(programPath, err);
  if (kavrel::StopSignal() != 0) return Interrupted(err, {});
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
  if (const QString why = InputProblem(a.Input); !why.isEmpty()) return Fail(err, why);
  kavrel::ReportSource source;
  if (!kavrel::SourceOf(a.Input, &source))
    return Fail(err,
                QStringLiteral("unknown input type (expected .xml, .xlsx or .xls): ") + a.Input);

  if (kavrel::StopSignal() != 0) return Interrupted(err, {});
  TCliContext ctx(programPath, err);
  if (kavrel::StopSignal() != 0) return Interrupted(err, {});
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
  // Whole outputs in place: a signal after them is told truthfully.
  QStringList written;
  ctx.prompts.Flush();
  // Whatever a step made of the stop (STOP, a cut load the check complains of), the
  // signal is the reason.
  if (kavrel::StopSignal() != 0) return Interrupted(err, written);
  // A report that is not whole gives no totals: they would pass for the report's.
  if (!road.IsDone()) return Fail(err, road.Message);
  if (!checkOnly) {
    PrintSummary(core, out);
    if (StdoutFailed(out, err)) return 1;
  }

  for (const kavrel::Finding& f : core.CheckFindings) err << kavrel::FindingLine(f) << '\n';
  const int errors = kavrel::CountOf(core.CheckFindings, kavrel::Severity::Error);
  const int warnings = kavrel::CountOf(core.CheckFindings, kavrel::Severity::Warning);
  err << QStringLiteral("Provjera: ") + kavrel::CountsText(errors, warnings) << '\n';
  err.flush();
  if (kavrel::StopSignal() != 0) return Interrupted(err, written);
  if (checkOnly) return errors > 0 ? 1 : 0;
  if (errors > 0 && !a.Force && (!a.XmlOut.isEmpty() || !a.PdfOut.isEmpty()))
    return Fail(err, QStringLiteral("Izvještaj ima grešaka (%1): datoteke nisu zapisane "
                                    "(--force ih ipak zapisuje).")
                         .arg(errors));

  if (!a.XmlOut.isEmpty()) {
    core.XmlOutPath = QFileInfo(a.XmlOut).absoluteFilePath();
    kavrel::Findings schema;
    // The document the check built and validated a moment ago, from the same database.
    if (kavrel::StopSignal() != 0) return Interrupted(err, written);
    kavrel::StepResult xml;
    try {
      xml = GenerateXmlReport(core, a.Force, &schema, &core.CheckedDocument);
    } catch (const TKavrelError&) {
      // The write refused to put the file in place after a signal.
      if (kavrel::StopSignal() != 0) return Interrupted(err, written);
      throw;
    }
    ctx.prompts.Flush();
    // Forced, a document that fails the schema is written all the same; its faults were
    // among the check's findings above.
    const bool forcedWrite = a.Force && xml.IsFailed() && !schema.empty();
    if ((xml.IsDone() || forcedWrite) && kavrel::FileUsable(a.XmlOut)) written << a.XmlOut;
    if (kavrel::StopSignal() != 0) return Interrupted(err, written);
    if (!xml.IsDone() && !forcedWrite) {
      for (const kavrel::Finding& f : schema) err << kavrel::FindingLine(f) << '\n';
      return Fail(err, (xml.Message.isEmpty() ? QStringLiteral("Greška!") : xml.Message) +
                           QLatin1Char(' ') + a.XmlOut);
    }
  }
  if (!a.PdfOut.isEmpty()) {
    if (kavrel::StopSignal() != 0) return Interrupted(err, written);
    QString why;
    const bool pdf = WriteReportPdf(core, QFileInfo(a.PdfOut).absoluteFilePath(), &why);
    if (pdf) written << a.PdfOut;
    if (kavrel::StopSignal() != 0) return Interrupted(err, written);
    if (!pdf)
      return Fail(err, why.isEmpty() ? QStringLiteral("the PDF could not be written") : why);
  }
  if (kavrel::StopSignal() != 0) return Interrupted(err, written);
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
  bool force = false;
  for (int i = 0; i < args.size(); ++i) {
    QString why;
    if (args[i] == QLatin1String("--force")) {
      if (!TakeSwitch(args[i], force, &why)) return Usage(err, why);
      continue;
    }
    if (args[i] != QLatin1String("-o"))
      return Usage(err, QStringLiteral("unknown option ") + args[i]);
    if (!TakeFileArgument(args, i, outPath, &why)) return Usage(err, why);
  }
  if (outPath.isEmpty()) return Usage(err, QStringLiteral("template needs -o FILE.xlsx"));
  // The sample over a filled workbook would lose the user's work without a word.
  if (QFileInfo(outPath).exists() && !force) {
    err << "kavrel: "
        << QStringLiteral("Datoteka %1 već postoji: predložak je ne zamjenjuje bez --force.")
               .arg(outPath)
        << '\n';
    err.flush();
    return 2;
  }
  TCliContext ctx(programPath, err, false);
  QString why;
  const bool done = WriteTemplateWorkbook(*ctx.core, QFileInfo(outPath).absoluteFilePath(), &why);
  if (kavrel::StopSignal() != 0)
    return Interrupted(err, done ? QStringList{outPath} : QStringList());
  if (!done)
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
  if (const QString why = InputProblem(args[0]); !why.isEmpty()) return Fail(err, why);
  TCliContext ctx(programPath, err, false);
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
    return StdoutFailed(out, err) ? 1 : 0;
  }
  if (cmd == QLatin1String("--version")) {
    out << kVersion;
    return StdoutFailed(out, err) ? 1 : 0;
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
