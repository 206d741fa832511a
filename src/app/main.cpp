// Kavrel: the window, or the command line when a subcommand is given.
#include <QApplication>
#include <QMessageBox>
#include <QTextStream>
#include <cstdio>

#include "app/cli.h"
#include "app/unitformmain.h"
#include "util/fw_error.h"

namespace {

class TStartPrompts : public TStderrPrompts {
 public:
  void ShowMessage(const QString& text, const QString& caption) override {
    QMessageBox::warning(nullptr, caption.isEmpty() ? QStringLiteral("Kavrel") : caption, text);
  }
};

}  // namespace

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
  // Until the window exists, what reading the settings has to say goes to message boxes.
  TStartPrompts startPrompts;
  fw.SetPrompts(&startPrompts);
  try {
    fw.Init(QCoreApplication::applicationFilePath());
  } catch (const TKavrelError& e) {
    QMessageBox::critical(nullptr, QStringLiteral("Kavrel"), e.Message());
    return 1;
  }
  TFormMain form(fw);
  form.show();

  // --screenshot FILE [--simple]: load the sample report (expert mode unless --simple),
  // save a picture of the window and quit. Used by scripts/screenshot.
  const qsizetype shot = args.indexOf(QStringLiteral("--screenshot"));
  if (shot >= 0 && shot + 1 < args.size()) {
    const QString file = args[shot + 1];
    const bool simple = args.contains(QStringLiteral("--simple"));
    QApplication::processEvents();
    if (!simple) form.ToggleMode();
    form.btnLoadXMLClick();  // the sample report, through "Pročitaj XML"
    QApplication::processEvents();
    const bool ok = form.grab().save(file, "PNG");
    std::fprintf(stderr, "%s %s\n", ok ? "saved" : "could not save",
                 file.toLocal8Bit().constData());
    form.close();
    return ok ? 0 : 1;
  }
  return app.exec();
}
