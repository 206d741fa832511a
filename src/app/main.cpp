// Kavrel: the window, or the command line when a subcommand is given.
#include <QApplication>
#include <QMessageBox>
#include <QTextStream>
#include <cstdio>

#include "app/cli.h"
#include "app/unitformmain.h"
#include "util/fw_error.h"

int main(int argc, char** argv) {
  QStringList args;
  for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);

  if (IsCliInvocation(args)) {
    // Fonts and PDF output need a GUI application, not a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTextStream out(stdout), err(stderr);
    return RunCli(QCoreApplication::applicationFilePath(), args, out, err);
  }

  QApplication app(argc, argv);
  TFW_Framework fw;
  try {
    fw.Init(QCoreApplication::applicationFilePath());
  } catch (const TKavrelError& e) {
    QMessageBox::critical(nullptr, QStringLiteral("Kavrel"), e.Message());
    return 1;
  }
  TFormMain form(fw);
  form.show();
  return app.exec();
}
