// kavrel_mkxlsx IN.xml OUT.xlsx: the template workbook of a report, written by the
// program's own workbook writer. The build makes data/primjer.xlsx with it from the
// sample report, so the sample workbook always matches what the program writes and reads.
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>

#include "app/commands.h"
#include "db/fw_db.h"
#include "model/core.h"
#include "util/fw_error.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments().mid(1);
  if (args.size() != 2) {
    std::fprintf(stderr, "usage: kavrel_mkxlsx IN.xml OUT.xlsx\n");
    return 2;
  }
  // The framework's data folders go to a scratch folder, not the user's home.
  QTemporaryDir scratch;
  if (!scratch.isValid()) {
    std::fprintf(stderr, "kavrel_mkxlsx: no temporary folder\n");
    return 1;
  }
  qputenv("localappdata", scratch.path().toUtf8());
  try {
    TFW_Framework fw;
    TStderrPrompts prompts;
    fw.SetPrompts(&prompts);
    fw.Init(QCoreApplication::applicationFilePath());
    TKavrelCore core(fw, prompts);
    core.StartUp();
    const QString out = QFileInfo(args[1]).absoluteFilePath();
    QDir().mkpath(QFileInfo(out).absolutePath());
    QString why;
    if (!WriteTemplateWorkbookFrom(core, QFileInfo(args[0]).absoluteFilePath(), out, &why)) {
      std::fprintf(stderr, "kavrel_mkxlsx: %s\n", why.toUtf8().constData());
      return 1;
    }
    CloseProject(fw);
  } catch (const TKavrelError& e) {
    std::fprintf(stderr, "kavrel_mkxlsx: %s\n", e.Message().toUtf8().constData());
    return 1;
  }
  return 0;
}
