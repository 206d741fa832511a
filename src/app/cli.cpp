#include "app/cli.h"

#include <QFileInfo>
#include <memory>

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
    "  kavrel report INPUT [-o OUT.xml] [--pdf OUT.pdf]\n"
    "                                           INPUT is .xml, .xlsx or .xls: load, database write,\n"
    "                                           calculation, summary (printed as NAZIV<TAB>value);\n"
    "                                           -o writes the OPZ-STAT-1 XML file, --pdf the report\n"
    "  kavrel template -o FILE.xlsx             the template workbook built from the sample report\n"
    "  kavrel validate FILE.xml                 validating parse; errors as 'Line: l,c' / 'Error: ...'\n"
    "  kavrel --help                            this text\n";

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
    if (a == QLatin1String("-o") || a == QLatin1String("--pdf")) {
      if (i + 1 >= args.size()) return Fail(err, a + QStringLiteral(" needs a file name"));
      (a == QLatin1String("-o") ? xmlOut : pdfOut) = args[++i];
    } else if (a.startsWith('-')) {
      return Fail(err, QStringLiteral("unknown option ") + a);
    } else if (input.isEmpty()) {
      input = a;
    } else {
      return Fail(err, QStringLiteral("more than one input file"));
    }
  }
  if (input.isEmpty()) return Fail(err, QStringLiteral("report needs an input file"));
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
  CalculateReport(core);
  FillSummaryFromTable(core);
  ctx.prompts.Flush();
  if (core.Summary.RecordCount() < 9 || core.Fw.Info.ProjectFile.isEmpty())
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
    if (args[i] == QLatin1String("-o") && i + 1 < args.size())
      outPath = args[++i];
    else
      return Fail(err, QStringLiteral("usage: kavrel template -o FILE.xlsx"));
  }
  if (outPath.isEmpty()) return Fail(err, QStringLiteral("usage: kavrel template -o FILE.xlsx"));
  TCliContext ctx(programPath, err);
  QString why;
  if (!WriteTemplateWorkbook(*ctx.core, QFileInfo(outPath).absoluteFilePath(), &why))
    return Fail(err, why.isEmpty() ? QStringLiteral("the template could not be written") : why);
  return 0;
}

int CmdValidateFile(const QString& programPath, const QStringList& args, QTextStream& out,
                    QTextStream& err) {
  if (args.size() != 1) return Fail(err, QStringLiteral("usage: kavrel validate FILE.xml"));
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
  if (args.isEmpty()) return false;
  const QString& a = args.first();
  return a == QLatin1String("report") || a == QLatin1String("template") ||
         a == QLatin1String("validate") || a == QLatin1String("--help") || a == QLatin1String("-h") ||
         a == QLatin1String("help");
}

int RunCli(const QString& programPath, const QStringList& args, QTextStream& out, QTextStream& err) {
  if (args.isEmpty() || args.first() == QLatin1String("--help") || args.first() == QLatin1String("-h") ||
      args.first() == QLatin1String("help")) {
    out << kUsage;
    out.flush();
    return args.isEmpty() ? 1 : 0;
  }
  const QString cmd = args.first();
  const QStringList rest = args.mid(1);
  try {
    if (cmd == QLatin1String("report")) return CmdReport(programPath, rest, out, err);
    if (cmd == QLatin1String("template")) return CmdTemplate(programPath, rest, err);
    if (cmd == QLatin1String("validate")) return CmdValidateFile(programPath, rest, out, err);
  } catch (const TKavrelError& e) {
    return Fail(err, e.Message());
  } catch (const std::exception& e) {
    return Fail(err, QString::fromUtf8(e.what()));
  }
  return Fail(err, QStringLiteral("unknown command ") + cmd + QStringLiteral(" (see kavrel --help)"));
}
