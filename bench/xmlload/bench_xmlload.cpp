// The "XML Load" step on given files: wall and CPU time, memory after the load and the peak.
//
//   bench_xmlload FILE...                 the figures of each load
//   bench_xmlload --dump OUT.txt FILE...  also everything each load leaves behind (result,
//                                         run log, every table's rows, lines and issues, the
//                                         findings, the tree), to compare two builds with diff
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>
#include <cstdio>

#include "benchsupport.h"
#include "model/core.h"
#include "util/finding.h"
#include "xml/xmlreader.h"

namespace {

// Keeps the tree as indented lines.
class TOutlineSink : public ITreeSink {
 public:
  QStringList Lines;
  std::vector<int> Depth;
  // Row 0 becomes the marker line, with depth -1 so that an item naming it as parent would land at
  // depth 0. The marker also shows in a dump that the loader cleared the tree.
  void Clear() override {
    Lines.clear();
    Depth.clear();
    Lines << QStringLiteral("<clear>");
    Depth.push_back(-1);
  }
  // Lines and Depth grow together, so the returned number indexes both. After a Clear, an item
  // with parent -1 gets depth 0 and number 1; a child naming parent 1 gets depth 1, two blanks of
  // indent and number 2.
  int AddItem(int parent, const QString& text) override {
    const int depth = parent < 0 ? 0 : Depth[static_cast<size_t>(parent)] + 1;
    Depth.push_back(depth);
    Lines << QString(depth * 2, QLatin1Char(' ')) + text;
    return static_cast<int>(Lines.size()) - 1;
  }
};

void Dump(QTextStream& out, const QString& file, const kavrel::StepResult& r, TKavrelCore& core,
          const TOutlineSink& tree) {
  out << "=== " << QFileInfo(file).fileName() << '\n';
  out << "result " << static_cast<int>(r.Status) << ' ' << r.Message << '\n';
  for (const QString& l : core.Log()) out << "log " << l << '\n';
  for (int t = 0; t < core.Catalogue.Count(); ++t) {
    const TXInfo& slot = core.Catalogue[t];
    const TEX_StringDataset& d = *slot.Data;
    out << "table " << slot.Name << " rows " << d.RecordCount << " count " << slot.RowCount
        << " open " << slot.OpenDepth << " recno " << d.RecNo << '\n';
    for (int r = 0; r < d.RecordCount; ++r) {
      // A row without an entry in RowLines prints -1, which keeps the dump's layout the same for
      // each row.
      out << "  row " << r << " line "
          << (r < static_cast<int>(d.RowLines.size()) ? d.RowLines[r] : -1) << ':';
      for (int f = 0; f < d.Fields.Count(); ++f) out << " [" << d.Columns[f][r] << ']';
      out << '\n';
    }
    for (const TValueIssue& i : d.Issues)
      out << "  issue " << i.Row << ' ' << i.Field << ' ' << static_cast<int>(i.Kind) << ' '
          << i.Value << " -> " << i.Read << " line " << i.Line << '\n';
    for (int l : d.FieldLines) out << "  fieldline " << l << '\n';
  }
  for (const kavrel::Finding& f : core.LoadFindings)
    out << "finding " << kavrel::FindingLine(f) << '\n';
  for (const QString& l : tree.Lines) out << "tree " << l << '\n';
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QStringList a = app.arguments().mid(1);
  QString dumpPath;
  // The option needs its file name behind it. With "--dump OUT.txt" and nothing more, the list is
  // empty after the cut and the usage text follows.
  if (a.size() >= 2 && a[0] == QLatin1String("--dump")) {
    dumpPath = a[1];
    a = a.mid(2);
  }
  if (a.isEmpty()) {
    std::fprintf(stderr, "usage: bench_xmlload [--dump OUT.txt] FILE...\n");
    return 2;
  }
  // Without --dump the file stays closed and nothing is streamed to it. The stream is declared
  // after the file, so it is destroyed first and can still flush into it.
  QFile dumpFile(dumpPath);
  QTextStream out(&dumpFile);
  if (!dumpPath.isEmpty() && !dumpFile.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    std::fprintf(stderr, "bench_xmlload: cannot write %s\n", qPrintable(dumpPath));
    return 1;
  }
  TBenchProgram program("bench_xmlload");
  // One core serves all the files, so a later load runs in a process that has already done the
  // earlier ones.
  TKavrelCore& core = program.StartCore();
  for (const QString& file : a) {
    TOutlineSink tree;
    QElapsedTimer t;
    t.start();
    const double cpu0 = CpuSeconds();
    const kavrel::StepResult r = LoadXmlReport(core, QFileInfo(file).absoluteFilePath(), &tree);
    // The figures are taken before Dump runs, so writing the dump is not timed. Filling the tree
    // is, because the load calls the sink.
    std::printf("%-40s %8.2f s   cpu %6.2f s   rss %7.1f MiB   peak %7.1f MiB   %s\n",
                qPrintable(QFileInfo(file).fileName()), t.nsecsElapsed() / 1e9, CpuSeconds() - cpu0,
                CurrentMiB(), PeakMiB(), r.IsDone() ? "done" : qPrintable(r.Message.left(60)));
    if (!dumpPath.isEmpty()) Dump(out, file, r, core, tree);
  }
  return 0;
}
