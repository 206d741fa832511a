// Kavrel: the window, or the command line when a subcommand is given.
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSocketNotifier>
#include <QTextStream>
#include <QTimer>
#include <QTranslator>
#include <cstdio>

#include "app/cli.h"
#include "app/unitformmain.h"
#include "db/fw_engine.h"
#include "excel/wb_io.h"
#include "platform/platform.h"
#include "platform/stopsignal.h"
#include "util/fw_error.h"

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

// The screen as it is (a message box or dialog over the window included).
bool SaveScreen(TFormMain& form, const QString& file) {
  QScreen* screen = QGuiApplication::primaryScreen();
  QPixmap picture = screen ? screen->grabWindow(0) : QPixmap();
  if (picture.isNull()) picture = form.grab();
  return picture.save(file, "PNG");
}

// A copy of the sample report in the temporary folder, with `customers` times its customers
// and the text from replaced by to.
QString SampleCopy(TFormMain& form, int customers, const QByteArray& from, const QByteArray& to) {
  QFile in(form.Core().SampleXml());
  if (!in.open(QIODevice::ReadOnly)) return QString();
  QByteArray xml = in.readAll();
  const qsizetype a = xml.indexOf("<Kupci>") + 7;
  const qsizetype b = xml.indexOf("</Kupci>");
  if (a > 7 && b > a && customers > 1) xml.replace(a, b - a, xml.mid(a, b - a).repeated(customers));
  if (!from.isEmpty()) xml.replace(from, to);
  const QString path = QDir::temp().filePath(QStringLiteral("kavrel-screenshot.xml"));
  QFile out(path);
  if (!out.open(QIODevice::WriteOnly) || out.write(xml) != xml.size()) return QString();
  return path;
}

int Screenshot(TFormMain& form, const QStringList& args, const QString& file) {
  const qsizetype at = args.indexOf(QStringLiteral("--state"));
  const QString state = at >= 0 && at + 1 < args.size() ? args[at + 1] : QStringLiteral("loaded");
  QApplication::processEvents();
  if (!args.contains(QStringLiteral("--simple"))) form.ToggleMode();
  bool saved = false;
  // A modal box or dialog is pictured and closed by a timer while it waits.
  auto pictureModal = [&](int afterMs) {
    QTimer::singleShot(afterMs, &form, [&] {
      saved = SaveScreen(form, file);
      if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
    });
  };
  if (state == QLatin1String("failed")) {
    const QString bad = QDir::temp().filePath(QStringLiteral("kavrel-screenshot-los.xml"));
    QFile f(bad);
    if (f.open(QIODevice::WriteOnly)) f.write("<ObrazacOPZ><Kupci><Kupac><K1>1</K1></Kup");
    f.close();
    form.Edit1->setText(bad);
    pictureModal(500);
    form.btnLoadXMLClick();
  } else if (state == QLatin1String("check")) {
    form.Edit1->setText(
        SampleCopy(form, 1, "<Telefon>+38531200300</Telefon>", "<Telefon>01/123-456</Telefon>"));
    form.btnLoadXMLClick();
    pictureModal(500);
    form.btnCheckClick();
  } else if (state == QLatin1String("incomplete") || state == QLatin1String("progress")) {
    form.Edit1->setText(SampleCopy(form, 3000, QByteArray(), QByteArray()));
    const bool incomplete = state == QLatin1String("incomplete");
    auto* poll = new QTimer(&form);
    QObject::connect(poll, &QTimer::timeout, &form, [&, poll, incomplete] {
      if (form.Progress->isHidden() || form.Progress->value() < 30) return;
      poll->stop();
      if (incomplete)
        form.btnSTOP->click();
      else
        saved = SaveScreen(form, file);
    });
    poll->start(50);
    form.btnLoadXMLClick();
    if (incomplete) {
      QApplication::processEvents();
      saved = SaveScreen(form, file);
    }
  } else {
    form.btnLoadXMLClick();  // the sample report, through "Pročitaj XML"
    QApplication::processEvents();
    saved = SaveScreen(form, file);
  }
  std::fprintf(stderr, "%s %s\n", saved ? "saved" : "could not save",
               file.toLocal8Bit().constData());
  form.close();
  return saved ? 0 : 1;
}
// Ctrl-C, SIGTERM or SIGHUP reach the window as a close request: a running step is stopped
// first (the window's own close path), then the program quits.
void CloseOnStopSignal(TFormMain& form) {
  const int fd = kavrel::StopSignalNotifyFd();
  if (fd < 0) return;
  auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, &form);
  QObject::connect(notifier, &QSocketNotifier::activated, &form, [&form] {
    kavrel::DrainStopSignalNotify();
    form.close();
  });
}
}  // namespace

int main(int argc, char** argv) {
  // The .xls reader's child: this program started again by the reader, never by a user.
  RunXlsReaderChildIfAsked(argc, argv);
  QStringList args;
  for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
  kavrel::UsePrivateFirebirdLockFolder();
  // The engine's client library is told to leave the signals alone before they are taken.
  kavrel::KeepEngineFromSignals();
  kavrel::InstallStopSignals();

  if (IsCliInvocation(args)) {
    // Fonts and PDF output need a GUI application, not a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(QuietQtNotes);
    QGuiApplication app(argc, argv);
    kavrel::UseEngineSafeLocale();
    QTextStream out(stdout), err(stderr);
    return RunCli(QCoreApplication::applicationFilePath(), args, out, err);
  }

  QApplication app(argc, argv);
  kavrel::UseEngineSafeLocale();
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
  CloseOnStopSignal(form);

  // --screenshot FILE [--simple] [--state STATE]: a picture of the window, then quit. Used
  // by scripts/screenshot. STATE: loaded (the sample report read through "Pročitaj XML",
  // the default), failed (a file that is no XML), check (a report with a fault and the
  // check's list open), incomplete (STOP during the load), progress (a long load half-way).
  const qsizetype shot = args.indexOf(QStringLiteral("--screenshot"));
  if (shot >= 0 && shot + 1 < args.size()) return Screenshot(form, args, args[shot + 1]);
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
  const int code = app.exec();
  return kavrel::StopSignal() != 0 ? kavrel::StopExitCode() : code;
}
