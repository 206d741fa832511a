#include "app/cli.h"

#include <QFileInfo>
#include <memory>
#include <new>

#include "app/commands.h"
#include "calc/calc.h"
#include "calc/summary.h"
#include "excel/xlsimport.h"
#include "model/core.h"
#include "model/dbwrite.h"
#include "print/printreport.h"
#include "util/fw_error.h"
#include "xml/writer/xmlwriter.h"
#include "xml/xmlreader.h"

namespace {

const char* kUsage =
    "Kavrel 2.2 - OPZ-STAT-1 (statisticki izvjestaj o nenaplacenim racunima)\n"
    "\n"
    "Usage:\n"
    "  kavrel                                   open the window\n"
    "  kavrel report INPUT [-o OUT.xml] [--pdf OUT.pdf] [--force]\n"
    "                                           INPUT is .xml, .xlsx or .xls: load, database "
    "write,\n"
    "                                           calculation, summary (printed as "
    "NAZIV<TAB>value),\n"
    "                                           the pre-filing check; -o writes the OPZ-STAT-1 "
    "XML\n"
    "                                           file, --pdf the printed report; with an error of "
    "the\n"
    "                                           check neither is written unless --force (exit 1)\n"
    "  kavrel check INPUT                       the road and the pre-filing check, nothing "
    "written\n"
    "  kavrel template -o FILE.xlsx             the template workbook built from the sample "
    "report\n"
    "  kavrel validate FILE.xml                 validation against the official schema\n"
    "  kavrel --help, -h                        this text\n"
    "  kavrel --version                         the program's name and version\n"
    "\n"
    "Exit codes: 0 done, 1 failed (or the check found an error), 2 wrong usage.\n";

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
    core = std::make_unique<TKavrelCore>(fw, prompts);
    core->StartUp();
  }
  ~TCliContext() {
    prompts.Flush();
    CloseProject(fw);
  }
  TFW_Framework fw;
  TCliPrompts prompts;
  std::unique_ptr<TKavrelCore> core;
};

QString Suffix(const QString& path) { return QFileInfo(path).suffix().toLower(); }

int Fail(QTextStream& err, const QString& message) {
  err << "kavrel: " << message << '\n';
  err.flush();
  return 1;
}

// Wrong usage: the reason and the usage on standard error, exit code 2, so that a typo in a
// script ends at once instead of doing something else.
int Usage(QTextStream& err, const QString& message) {
  err << "kavrel: " << message << "\n\n" << kUsage;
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
    if (r.Vrijednost) out << QString::number(*r.Vrijednost, 'f', 2);
    out << '\n';
  }
  out.flush();
}

int CmdReport(const QString& programPath, const QStringList& args, QTextStream& out,
              QTextStream& err) {
  QString input, xmlOut, pdfOut;
  for (int i = 0; i < args.size(); ++i) {
    const QString& a = args[i];
    QString why;
    if (a == QLatin1String("-o") || a == QLatin1String("--pdf")) {
      if (!TakeFileArgument(args, i, a == QLatin1String("-o") ? xmlOut : pdfOut, &why))
        return Usage(err, why);
    } else if (a.startsWith('-')) {
      return Usage(err, QStringLiteral("unknown option ") + a);
    } else if (input.isEmpty()) {
      input = a;
    } else {
      return Usage(err, QStringLiteral("more than one input file"));
    }
  }
  if (input.isEmpty()) return Usage(err, QStringLiteral("report needs an input file"));
  if (!InputFileUsable(input))
    return Fail(err, QStringLiteral("Datoteka ne postoji! (%1)").arg(input));
  const QString kind = Suffix(input);
  if (kind != QLatin1String("xml") && kind != QLatin1String("xlsx") && kind != QLatin1String("xls"))
    return Fail(err, QStringLiteral("unknown input type (expected .xml, .xlsx or .xls): ") + input);

  TCliContext ctx(programPath, err);
  TKavrelCore& core = *ctx.core;
  const QString abs = QFileInfo(input).absoluteFilePath();
  if (kind == QLatin1String("xml")) {
    core.Edit1 = abs;
    LoadXmlReport(core, abs, nullptr);
  } else {
    core.Edit2 = abs;
    if (!LoadWorkbook(core, abs)) {
      ctx.prompts.Flush();  // the reason stays the last line
      return Fail(err, QStringLiteral("the workbook could not be read: ") + input);
    }
  }
  // A well-formed file without one row of the report's tables is not a report; a summary
  // of zeros and exit code 0 would pass it off as one.
  bool anyRow = false;
  for (int i = 0; i < core.Catalogue.Count(); ++i)
    anyRow = anyRow || core.Catalogue[i].Data->RecordCount > 0;
  if (!anyRow) {
    ctx.prompts.Flush();
    return Fail(err, QStringLiteral("the file holds no OPZ-STAT-1 report data: ") + input);
  }
  WriteProjectDatabase(core);
  const bool calculated = CalculateReport(core).IsDone() && FillSummaryFromTable(core).IsDone();
  ctx.prompts.Flush();
  if (!calculated || core.Summary.RecordCount() < 9 || core.Fw.Info.ProjectFile.isEmpty())
    return Fail(err, QStringLiteral("the report could not be calculated"));
  PrintSummary(core, out);

  if (!xmlOut.isEmpty()) {
    core.Edit3 = QFileInfo(xmlOut).absoluteFilePath();
    kavrel::Findings schema;
    const kavrel::StepResult written = GenerateXmlReport(core, false, &schema);
    if (!written.IsDone()) {
      ctx.prompts.Flush();
      for (const kavrel::Finding& f : schema) err << kavrel::FindingLine(f) << '\n';
      return Fail(err, (written.Message.isEmpty() ? QStringLiteral("Greška!") : written.Message) +
                           QLatin1Char(' ') + xmlOut);
    }
    ctx.prompts.Flush();
  }
  if (!pdfOut.isEmpty()) {
    QString why;
    if (!WriteReportPdf(core, QFileInfo(pdfOut).absoluteFilePath(), &why))
      return Fail(err, why.isEmpty() ? QStringLiteral("the PDF could not be written") : why);
  }
  return 0;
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

int CmdValidateFile(const QString& programPath, const QStringList& args, QTextStream& out,
                    QTextStream& err) {
  if (args.size() != 1 || args[0].startsWith('-'))
    return Usage(err, QStringLiteral("validate needs one file"));
  if (!InputFileUsable(args[0]))
    return Fail(err, QStringLiteral("Datoteka ne postoji! (%1)").arg(args[0]));
  TCliContext ctx(programPath, err);
  const int errors = ValidateXmlFile(*ctx.core, QFileInfo(args[0]).absoluteFilePath());
  for (const QString& line : ctx.core->Log())
    if (line.startsWith(QLatin1String("Line: ")) || line.startsWith(QLatin1String("Error: ")))
      out << line << '\n';
  out.flush();
  return errors > 0 ? 1 : 0;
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
  return !args.isEmpty() && !kWindowOptions.contains(args.first());
}

int RunCli(const QString& programPath, const QStringList& args, QTextStream& out,
           QTextStream& err) {
  if (args.isEmpty()) return Usage(err, QStringLiteral("no command given"));
  const QString cmd = args.first();
  if (cmd == QLatin1String("--help") || cmd == QLatin1String("-h") ||
      cmd == QLatin1String("help")) {
    out << kUsage;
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
