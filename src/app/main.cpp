// Kavrel: the window, or the command line when a subcommand is given.
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QTextStream>
#include <QTimer>
#include <QTranslator>
#include <cstdio>

#include "app/cli.h"
#include "app/unitformmain.h"
#include "util/fw_error.h"

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {

class TStartPrompts : public TStderrPrompts {
 public:
  void ShowMessage(const QString& text, const QString& caption) override {
    QMessageBox::warning(nullptr, caption.isEmpty() ? QStringLiteral("Kavrel") : caption, text);
  }
};

// Qt's own notes about the environment (no XDG_RUNTIME_DIR under sudo or cron, the offscreen
// platform) say nothing about the report: on the command line they would read as errors.
void QuietQtNotes(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type != QtFatalMsg && type != QtCriticalMsg &&
      (message.startsWith(QLatin1String("QStandardPaths:")) ||
       (context.category && QLatin1String(context.category).startsWith(QLatin1String("qt.qpa")))))
    return;
  std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
}

// Qt's dialogs (file pickers, print preview, standard buttons) in Croatian, like the rest.
void InstallCroatian(QApplication& app) {
  static QTranslator qt;
  if (qt.load(QLocale(QLocale::Croatian, QLocale::Croatia), QStringLiteral("qtbase"),
              QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    app.installTranslator(&qt);
}

// Firebird's embedded engine keeps its lock files in /tmp/firebird, a folder that whoever
// made it first owns (mode 0770): every other user's database open then fails. A user's
// databases are their own, so each user gets a lock folder of their own.
void UsePrivateFirebirdLockFolder() {
#ifdef Q_OS_UNIX
  if (!qEnvironmentVariableIsEmpty("FIREBIRD_LOCK")) return;
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  const QFileInfo info(runtime);
  const QString folder =
      !runtime.isEmpty() && info.isDir() && info.isWritable()
          ? runtime + QStringLiteral("/kavrel-firebird")
          : QDir::tempPath() + QStringLiteral("/kavrel-firebird-%1").arg(getuid());
  qputenv("FIREBIRD_LOCK", QFile::encodeName(folder));
#endif
}

}  // namespace

int main(int argc, char** argv) {
  QStringList args;
  for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
  UsePrivateFirebirdLockFolder();

  if (IsCliInvocation(args)) {
    // Fonts and PDF output need a GUI application, not a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(QuietQtNotes);
    QGuiApplication app(argc, argv);
    QTextStream out(stdout), err(stderr);
    return RunCli(QCoreApplication::applicationFilePath(), args, out, err);
  }

  QApplication app(argc, argv);
  InstallCroatian(app);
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
  // kavrel FILE (as the desktop entry starts it for an opened file): read that report.
  if (args.size() == 1 && QFileInfo(args[0]).isFile()) {
    const QString file = QFileInfo(args[0]).absoluteFilePath();
    const QString suffix = QFileInfo(file).suffix().toLower();
    QTimer::singleShot(0, &form, [&form, file, suffix] {
      if (suffix == QLatin1String("xml")) {
        form.Edit1->setText(file);
        form.btnLoadXMLClick();
      } else if (suffix == QLatin1String("xlsx") || suffix == QLatin1String("xls")) {
        form.Edit2->setText(file);
        form.btnLoadXLSClick();
      }
    });
  }
  return app.exec();
}
