// The main window offscreen with scripted dialogs.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QStatusBar>
#include <QTableView>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <functional>

#include "app/unitformmain.h"
#include "print/printreport.h"
#include "testsupport.h"
#include "window_fixture.h"
#include "xml/gui/reporttree.h"
#include "xml/gui/unitformxml.h"

namespace {

bool Busy(TFormMain& w) {
  return !w.btnLoadXML->isEnabled() && !w.Edit1->isEnabled() && !w.TreeView1->isEnabled() &&
         !w.btnPrintSimple->isEnabled() && w.btnSTOP->isEnabled();
}
bool Idle(TFormMain& w) {
  return w.btnLoadXML->isEnabled() && w.Edit1->isEnabled() && w.btnNewReport->isEnabled() &&
         w.btnGenXMLSimple->isEnabled() && !w.btnSTOP->isEnabled();
}

QStringList TopItems(QTreeView* t) {
  QStringList r;
  QAbstractItemModel* m = t->model();
  for (int i = 0; m && i < m->rowCount(); ++i) r << m->index(i, 0).data().toString();
  return r;
}

TEST_F(WindowTest, StartsInSimpleModeWithSamplePathsAndNoOldDatabase) {
  prog.Init();  // folders exist now
  const QString oldDb = prog.Fw().Info.DbFolder + QStringLiteral("VAV_IVEV_1.FDB");
  {
    QFile f(oldDb);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("left from an earlier run");
  }
  auto w = Open();
  EXPECT_FALSE(QFile::exists(oldDb));
  EXPECT_EQ(w->windowTitle(), QStringLiteral("Kavrel 2.2"));
  // Resizable, and no larger than a 1024x768 screen at the first start.
  EXPECT_NE(w->minimumSize(), w->maximumSize());
  EXPECT_LE(w->width(), 1024);
  EXPECT_LE(w->height(), 768);
  EXPECT_FALSE(w->ExpertMode);
  EXPECT_EQ(w->Panel1->text(), QStringLiteral("Jednostavni način"));
  // The empty window says the three steps.
  EXPECT_FALSE(w->lblGuide->isHidden());
  for (const char* step : {"Novi izvještaj", "Napravi XML", "Ispiši", "predložak"})
    EXPECT_TRUE(w->lblGuide->text().contains(QString::fromUtf8(step))) << step;
  EXPECT_TRUE(w->Panel1->styleSheet().contains(QStringLiteral("green")));
  EXPECT_FALSE(w->pnlSimple->isHidden());
  EXPECT_TRUE(w->pnlExpert1->isHidden());
  EXPECT_TRUE(w->TreeView1->isHidden());
  EXPECT_TRUE(w->pnlAdmin->isHidden());
  EXPECT_FALSE(w->btnSTOP->isEnabled());
  EXPECT_EQ(w->Edit1->text(), prog.ProgramFolder() + QStringLiteral("data/primjer.xml"));
  EXPECT_EQ(w->Edit2->text(), prog.ProgramFolder() + QStringLiteral("data/primjer.xlsx"));
  EXPECT_TRUE(w->Core().Summary.IsOpen());
  EXPECT_EQ(w->Summary->rowCount(), 0);
}

TEST_F(WindowTest, ToggleTwiceReturnsToStartAndKeepsTheGrid) {
  auto w = Open();
  w->ToggleMode();
  EXPECT_EQ(w->Panel1->text(), QStringLiteral("Stručni način"));
  EXPECT_TRUE(w->MenuItem1->isChecked());
  EXPECT_TRUE(w->Panel1->styleSheet().contains(QStringLiteral("red")));
  EXPECT_FALSE(w->pnlExpert1->isHidden());
  EXPECT_FALSE(w->pnlExpert2->isHidden());
  EXPECT_FALSE(w->TreeView1->isHidden());
  EXPECT_EQ(w->TreeView1->maximumWidth(), QWIDGETSIZE_MAX);
  EXPECT_TRUE(w->pnlSimple->isHidden());
  w->btnLoadXMLClick();
  EXPECT_EQ(w->Summary->rowCount(), 9);
  const QString check = w->btnCheck->text();
  w->ToggleMode();
  EXPECT_FALSE(w->ExpertMode);
  EXPECT_FALSE(w->MenuItem1->isChecked());
  EXPECT_EQ(w->Panel1->text(), QStringLiteral("Jednostavni način"));
  EXPECT_FALSE(w->pnlSimple->isHidden());
  EXPECT_TRUE(w->pnlExpert1->isHidden());
  EXPECT_TRUE(w->pnlAdmin->isHidden());
  // The report stays: its totals, its state, and no guide over a loaded report.
  EXPECT_EQ(w->Summary->rowCount(), 9);
  EXPECT_EQ(w->btnCheck->text(), check);
  EXPECT_TRUE(w->lblGuide->isHidden());
}

TEST_F(WindowTest, AdminModeSettingShowsTheAdminPanel) {
  prog.SetSetting(QStringLiteral("AdminMode"), QStringLiteral("1"));
  auto w = Open();
  EXPECT_FALSE(w->pnlAdmin->isHidden());
  w->ToggleMode();
  w->ToggleMode();
  EXPECT_FALSE(w->pnlAdmin->isHidden());
}

TEST_F(WindowTest, LoadXmlFillsTreeGridAndLogAndLeavesBusyState) {
  auto w = Open();
  w->ToggleMode();
  bool sawBusy = false;
  prog.Prompts.OnEvents = [&] { sawBusy = sawBusy || Busy(*w); };
  w->btnLoadXMLClick();
  EXPECT_TRUE(sawBusy);
  EXPECT_TRUE(Idle(*w));
  EXPECT_TRUE(prog.Prompts.Messages.isEmpty()) << prog.Prompts.Messages.join('\n').toStdString();
  // Element items carry their name and a blank.
  const QStringList top = TopItems(w->TreeView1);
  ASSERT_FALSE(top.isEmpty());
  EXPECT_TRUE(top.contains(QStringLiteral("Metapodaci ")));
  EXPECT_TRUE(top.contains(QStringLiteral("Tijelo ")));
  // The summary: seven totals and two counts, local notation.
  ASSERT_EQ(w->Summary->rowCount(), 9);
  EXPECT_EQ(w->Summary->index(7, 0).data().toString(), QStringLiteral("Ukupno računa:"));
  // Counts are whole numbers.
  EXPECT_FALSE(w->Summary->index(7, 1).data().toString().contains(QLatin1Char(',')));
  EXPECT_FALSE(w->Summary->index(7, 1).data().toString().isEmpty());
  const QString log = w->Memo1->toPlainText();
  EXPECT_TRUE(log.contains(QStringLiteral("XML Load Kupac")));
  EXPECT_TRUE(log.contains(QStringLiteral("DB write -------------")));
  EXPECT_TRUE(log.contains(QStringLiteral("DB calculate -------------")));
}

TEST_F(WindowTest, FailingCommandShowsTheErrorAndLeavesBusyState) {
  auto w = Open();
  const QString bad = prog.Path(QStringLiteral("broken.xml"));
  QFile f(bad);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("<ObrazacOPZ><Kupci><Kupac><K1>1</K1></Kup");
  f.close();
  w->Edit1->setText(bad);
  w->btnLoadXMLClick();
  EXPECT_TRUE(Idle(*w));
  ASSERT_EQ(prog.Prompts.Messages.size(), 1);
  EXPECT_FALSE(prog.Prompts.Messages[0].isEmpty());
  EXPECT_EQ(w->Summary->rowCount(), 0);
}

TEST_F(WindowTest, StopDuringLoadEndsTheWalkAndLeavesBusyState) {
  auto w = Open();
  bool clicked = false;
  bool buttonsBackEarly = false;
  QString during;
  prog.Prompts.OnEvents = [&] {
    if (clicked) {
      // Until the step has ended the buttons stay away and the window says it stops.
      buttonsBackEarly = buttonsBackEarly || w->btnLoadXML->isEnabled() ||
                         w->btnNewReport->isEnabled() || w->btnSTOP->isEnabled();
      during = w->statusBar()->currentMessage();
    } else if (w->btnSTOP->isEnabled()) {
      clicked = true;
      w->btnSTOP->click();
    }
  };
  w->btnLoadXMLClick();
  ASSERT_TRUE(clicked);
  EXPECT_FALSE(buttonsBackEarly);
  EXPECT_TRUE(during.isEmpty() || during == QStringLiteral("Zaustavljanje…"))
      << during.toStdString();
  EXPECT_TRUE(Idle(*w));
  EXPECT_EQ(w->statusBar()->currentMessage(), QStringLiteral("Zaustavljeno"));
  EXPECT_TRUE(w->btnCheck->text().contains(QStringLiteral("NEPOTPUNO")));
  // The walk stopped at its first pump: far fewer customers than the sample holds.
  const QString log = w->Memo1->toPlainText();
  EXPECT_TRUE(log.contains(QStringLiteral("XML Load Racun 0"))) << log.toStdString();
}

// STOP in any step of the road leaves the report marked incomplete: the window says so,
// Napravi XML refuses and says to load again, and the printed report is refused.
TEST_F(WindowTest, StopLeavesTheReportIncompleteAndNothingIsWrittenOrPrinted) {
  for (const QString& step :
       {QStringLiteral("XML Load"), QStringLiteral("DB write"), QStringLiteral("DB calculate")}) {
    auto w = Open();
    prog.Prompts.Messages.clear();
    prog.Prompts.OnEvents = [&] {
      if (w->btnSTOP->isEnabled() && w->Core().StepName == step) w->btnSTOP->click();
    };
    w->btnLoadXMLClick();
    prog.Prompts.OnEvents = nullptr;
    EXPECT_TRUE(Idle(*w)) << step.toStdString();
    EXPECT_EQ(w->Core().Report, kavrel::ReportState::Incomplete) << step.toStdString();
    EXPECT_TRUE(w->btnCheck->text().contains(QStringLiteral("NEPOTPUNO"))) << step.toStdString();
    prog.Prompts.Messages.clear();
    w->btnGenXMLSimple->click();
    ASSERT_EQ(prog.Prompts.Messages.size(), 1) << step.toStdString();
    EXPECT_TRUE(prog.Prompts.Messages[0].contains(QStringLiteral("Učitajte")))
        << step.toStdString();
    EXPECT_TRUE(prog.Prompts.SaveSuggestions.isEmpty());
    TReportData data;
    EXPECT_FALSE(PrepareReport(w->Core(), data).IsDone()) << step.toStdString();
    // Loaded again in full, the report is whole and ready.
    w->btnLoadXMLClick();
    EXPECT_EQ(w->Core().Report, kavrel::ReportState::Complete) << step.toStdString();
    EXPECT_TRUE(w->Core().NotReadyText().isEmpty());
  }
}

// A long load shows its progress in percent and hides the bar when it ends.
TEST_F(WindowTest, LongLoadShowsProgressAndHidesItAtTheEnd) {
  auto w = Open();
  QByteArray xml = ReadAll(prog.ProgramFolder() + QStringLiteral("data/primjer.xml"));
  const qsizetype from = xml.indexOf("<Kupci>") + 7;
  const qsizetype to = xml.indexOf("</Kupci>");
  ASSERT_GT(to, from);
  const QByteArray customers = xml.mid(from, to - from);
  QByteArray many;
  for (int i = 0; i < 300; ++i) many += customers;
  xml.replace(from, to - from, many);
  const QString big = prog.Path(QStringLiteral("veliki.xml"));
  QFile f(big);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(xml);
  f.close();
  int highest = 0;
  QStringList states;
  QStringList phases;
  QStringList statuses;
  prog.Prompts.OnEvents = [&] {
    if (!w->Progress->isHidden()) {
      highest = std::max(highest, w->Progress->value());
      if (!phases.contains(w->Progress->format())) phases << w->Progress->format();
    }
    if (!w->btnCheck->isHidden() && !states.contains(w->btnCheck->text()))
      states << w->btnCheck->text();
    w->Timer2Timer();
    const QString status = w->statusBar()->currentMessage();
    if (!status.isEmpty() && !statuses.contains(status)) statuses << status;
  };
  w->Edit1->setText(big);
  w->btnLoadXMLClick();
  EXPECT_GT(highest, 10);
  EXPECT_LE(highest, 100);
  EXPECT_TRUE(w->Progress->isHidden());
  // While it ran the window said it was loading, never that the report was incomplete.
  EXPECT_TRUE(states.contains(QStringLiteral("Učitavanje…"))) << states.join('|').toStdString();
  for (const QString& s : states) EXPECT_FALSE(s.contains(QStringLiteral("NEPOTPUNO")));
  // Every bar names its phase, so one starting again from zero is a new phase.
  for (const QString& p : phases) EXPECT_NE(p, QStringLiteral("%p %")) << p.toStdString();
  EXPECT_TRUE(phases.contains(QStringLiteral("Učitavanje XML-a %p %")))
      << phases.join('|').toStdString();
  for (const QString& s : statuses) EXPECT_FALSE(s.startsWith(QStringLiteral("Writing")));
  // The status tells the next step, not what a step was doing.
  EXPECT_TRUE(w->statusBar()->currentMessage().startsWith(QStringLiteral("Sljedeći korak")))
      << w->statusBar()->currentMessage().toStdString();
}

TEST_F(WindowTest, MissingFolderOrUnreadableInputSaysTheFileDoesNotExist) {
  auto w = Open();
  const QStringList paths = {prog.Path(QStringLiteral("nema.xml")), prog.Root(), QString()};
  for (const QString& p : paths) {
    prog.Prompts.Messages.clear();
    w->Edit1->setText(p);
    w->btnLoadXMLClick();
    ASSERT_EQ(prog.Prompts.Messages.size(), 1) << p.toStdString();
    EXPECT_EQ(prog.Prompts.Messages[0], QStringLiteral("Datoteka ne postoji!"));
    EXPECT_TRUE(Idle(*w));
  }
}

TEST_F(WindowTest, ReadinessMessageBeforeAnyLoad) {
  auto w = Open();
  w->btnGenXMLSimple->click();
  w->btnPrintSimple->click();
  ASSERT_EQ(prog.Prompts.Messages.size(), 2);
  for (const QString& m : prog.Prompts.Messages)
    EXPECT_EQ(m, QStringLiteral("Prvo pripremite podatke sa \"Novi izvještaj\""));
  // The expert command stays silent when nothing is ready.
  w->btnGenXML->click();
  EXPECT_EQ(prog.Prompts.Messages.size(), 2);
}

TEST_F(WindowTest, GridShowsLocalNotation) {
  auto w = Open();
  TSummaryBuffer& buf = w->Core().Summary;
  buf.Reopen();
  buf.Append(QStringLiteral("A"), 1234567.891);
  buf.Append(QStringLiteral("B"), 15.0);
  buf.Append(QStringLiteral("C"), std::nullopt);
  w->OnSummaryChanged();
  EXPECT_EQ(w->Summary->index(0, 1).data().toString(), QStringLiteral("1.234.567,89"));
  EXPECT_EQ(w->Summary->index(1, 1).data().toString(), QStringLiteral("15,00"));
  EXPECT_EQ(w->Summary->index(2, 1).data().toString(), QString());
  EXPECT_EQ(w->Summary->headerData(1, Qt::Horizontal).toString(), QStringLiteral("VRIJEDNOST"));
  EXPECT_EQ(w->grdTijeloBuf->columnWidth(0), 200);
  EXPECT_EQ(w->grdTijeloBuf->columnWidth(1), 100);
}

// Amounts of a hundred million and more fit their column; counts show no decimals; every
// row says in Croatian what it is.
TEST_F(WindowTest, GridFitsLargeAmountsCountsAndCaptions) {
  auto w = Open();
  TSummaryBuffer& buf = w->Core().Summary;
  buf.Reopen();
  buf.Append(QStringLiteral("UkupanIznosRacunaSPdvObrasca"), 123456789012.34);
  buf.Append(QStringLiteral("Ukupno računa:"), 100000.0, true);
  w->OnSummaryChanged();
  const QString big = w->Summary->index(0, 1).data().toString();
  EXPECT_EQ(big, QStringLiteral("123.456.789.012,34"));
  EXPECT_GE(w->grdTijeloBuf->columnWidth(1), w->grdTijeloBuf->fontMetrics().horizontalAdvance(big));
  EXPECT_EQ(w->Summary->index(1, 1).data().toString(), QStringLiteral("100.000"));
  EXPECT_EQ(w->Summary->index(0, 2).data().toString(),
            QStringLiteral("Ukupan iznos računa s PDV-om"));
  EXPECT_EQ(w->Summary->index(0, 0).data(Qt::ToolTipRole).toString(),
            QStringLiteral("Ukupan iznos računa s PDV-om"));
}

// The tree keeps the walk's nodes without a widget item each; a customer shows its number
// and name, and rows are found alike below and above the direct-access threshold.
TEST_F(WindowTest, ReportTreeShowsCustomersByNameAndFindsEveryRow) {
  auto w = Open();
  w->ToggleMode();
  w->btnLoadXMLClick();
  QAbstractItemModel* m = w->TreeView1->model();
  QModelIndex kupci;
  std::function<void(const QModelIndex&)> find = [&](const QModelIndex& parent) {
    for (int r = 0; r < m->rowCount(parent) && !kupci.isValid(); ++r) {
      const QModelIndex i = m->index(r, 0, parent);
      if (i.data().toString() == QStringLiteral("Kupci "))
        kupci = i;
      else
        find(i);
    }
  };
  find(QModelIndex());
  ASSERT_TRUE(kupci.isValid());
  EXPECT_EQ(m->index(0, 0, kupci).data().toString(),
            QStringLiteral("Kupac 1 Građevinski obrt Đurđević"));
  EXPECT_EQ(m->parent(m->index(0, 0, kupci)), kupci);

  kavrel::ReportTreeModel many;
  many.BeginUpdate();
  const int root = many.AddItem(-1, QStringLiteral("Kupci "));
  for (int i = 0; i < 100; ++i) many.AddItem(root, QStringLiteral("n%1").arg(i));
  many.EndUpdate();
  const QModelIndex r = many.index(0, 0);
  ASSERT_EQ(many.rowCount(r), 100);
  for (int row : {0, 31, 32, 99}) {
    EXPECT_EQ(many.index(row, 0, r).data().toString(), QStringLiteral("n%1").arg(row));
    EXPECT_EQ(many.index(row, 0, r).row(), row);
  }
  // Added after the first look-up, outside an update: the view is told and finds it.
  many.AddItem(root, QStringLiteral("n100"));
  EXPECT_EQ(many.rowCount(r), 101);
  EXPECT_EQ(many.index(100, 0, r).data().toString(), QStringLiteral("n100"));
  EXPECT_FALSE(many.index(101, 0, r).isValid());
}

TEST_F(WindowTest, MaximisableStopInSimpleModeAndHelpWithoutAnAddress) {
  prog.SetSetting(QStringLiteral("HelpUrl"), QString());
  auto w = Open();
  EXPECT_FALSE(w->windowFlags().testFlag(Qt::CustomizeWindowHint));
  EXPECT_FALSE(w->windowFlags().testFlag(Qt::MSWindowsFixedSizeDialogHint));
  EXPECT_EQ(w->maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
  EXPECT_FALSE(w->btnSTOPSimple->isHidden());
  EXPECT_FALSE(w->btnSTOPSimple->isEnabled());
  w->OnBusy(true);
  EXPECT_TRUE(w->btnSTOPSimple->isEnabled());
  EXPECT_FALSE(w->MenuItem1->isEnabled());
  w->OnBusy(false);
  EXPECT_TRUE(w->MenuItem1->isEnabled());
  w->mnuHelp->trigger();
  ASSERT_EQ(prog.Prompts.Messages.size(), 1);
  EXPECT_TRUE(prog.Prompts.Messages[0].contains(QStringLiteral("HelpUrl")));
}

TEST_F(WindowTest, CloseRemembersExistingPathsOnly) {
  auto w = Open();
  const QString xml = w->Edit1->text();
  w->Edit2->setText(prog.Path(QStringLiteral("nema.xlsx")));
  w->close();
  QSettings reg(QSettings::NativeFormat, QSettings::UserScope,
                QStringLiteral("BRENVIK_VAV_IVEV_1"));
  EXPECT_EQ(reg.value(QStringLiteral("XML_FILE")).toString(), xml);
  EXPECT_FALSE(reg.contains(QStringLiteral("XLS_FILE")));
  // The next start shows the sample paths again.
  w.reset();
  auto w2 = Open();
  EXPECT_EQ(w2->Edit2->text(), prog.ProgramFolder() + QStringLiteral("data/primjer.xlsx"));
}

TEST_F(WindowTest, PickersAndDefaults) {
  auto w = Open();
  prog.Prompts.OpenFiles = {QString(), QStringLiteral("/tmp/a.xml")};
  const QString before = w->Edit1->text();
  w->btnPickXML->click();  // cancelled: unchanged
  EXPECT_EQ(w->Edit1->text(), before);
  w->btnPickXML->click();
  EXPECT_EQ(w->Edit1->text(), QStringLiteral("/tmp/a.xml"));
  w->BitBtn1->click();
  EXPECT_EQ(w->Edit1->text(), before);
}

TEST_F(WindowTest, MakeXmlWritesReadsBackAndShowsTheViewer) {
  auto w = Open();
  w->ToggleMode();
  w->btnLoadXMLClick();
  ASSERT_EQ(w->Summary->rowCount(), 9);
  const QString out = prog.Path(QStringLiteral("izlaz.xml"));
  prog.Prompts.SaveFiles = {out};
  w->btnGenXML->click();
  ASSERT_TRUE(QFile::exists(out));
  EXPECT_EQ(ValidateAgainstSchema(out), QString());
  EXPECT_FALSE(TopItems(w->TreeView1).isEmpty());
  // The writer's lines stay visible above the read-back's, and the last line says where
  // the file went.
  const QString log = w->Memo1->toPlainText();
  EXPECT_TRUE(log.contains(QStringLiteral("Gen XML"))) << log.toStdString();
  EXPECT_TRUE(log.contains(QStringLiteral("XML Load")));
  EXPECT_TRUE(
      log.trimmed().endsWith(QStringLiteral("Spremljeno: ") + QDir::toNativeSeparators(out)));
  // The save dialog suggested the taxpayer's OIB and the report's day, in the documents
  // folder at first and in the folder last saved to afterwards.
  ASSERT_EQ(prog.Prompts.SaveSuggestions.size(), 1);
  EXPECT_TRUE(prog.Prompts.SaveSuggestions[0].endsWith(
      QStringLiteral("/OPZ-STAT-1_52039174864_2024-03-31.xml")))
      << prog.Prompts.SaveSuggestions[0].toStdString();

  const QString out2 = prog.Path(QStringLiteral("izlaz2.xml"));
  prog.Prompts.SaveFiles = {out2};
  QString shown;
  w->ShowViewer = [&](const QString& f) { shown = f; };
  w->ToggleMode();
  w->btnLoadXMLClick();  // the summary was emptied by the mode switch
  w->btnGenXMLSimple->click();
  EXPECT_EQ(shown, out2);
  ASSERT_EQ(prog.Prompts.SaveSuggestions.size(), 2);
  EXPECT_EQ(QFileInfo(prog.Prompts.SaveSuggestions[1]).absolutePath(),
            QFileInfo(out).absolutePath());
  EXPECT_EQ(ValidateAgainstSchema(out2), QString());
}

// Row counts of every report table, in catalogue order.
QList<int> RowCounts(TKavrelCore& core) {
  QList<int> n;
  for (int i = 0; i < core.Catalogue.Count(); ++i) n << core.Catalogue[i].Data->RecordCount;
  return n;
}

TEST_F(WindowTest, ViewerShowsTheFileAndLeavesTheReportTablesAlone) {
  auto w = Open();
  w->ToggleMode();
  w->btnLoadXMLClick();
  const QList<int> before = RowCounts(w->Core());
  ASSERT_GT(before.value(w->Core().Catalogue.IndexOf(QStringLiteral("Racun"))), 0);
  const QStringList log = w->Core().Log();

  int items = -1;
  QTimer::singleShot(0, [&] {
    auto* viewer = qobject_cast<TFormXML*>(QApplication::activeModalWidget());
    ASSERT_NE(viewer, nullptr);
    items = viewer->TreeView1->model()->rowCount();
    viewer->close();
  });
  ShowXmlViewer(w->Core(), w->Core().SampleXml(), w.get());
  EXPECT_GT(items, 0);
  EXPECT_EQ(RowCounts(w->Core()), before);
  EXPECT_EQ(w->Core().Log(), log);
}

// STOP gives the buttons back while the step is still finishing; a command started then must
// not run inside it.
TEST_F(WindowTest, CommandStartedWhileAnotherRunsIsRefused) {
  auto w = Open();
  w->ToggleMode();
  int refused = 0;
  bool tried = false;
  prog.Prompts.OnEvents = [&] {
    if (tried || !w->CommandRunning()) return;
    tried = true;
    w->btnSTOP->click();
    // The buttons stay away until the step has ended; a command reached another way
    // (the administrator's panel, a handler) is refused.
    EXPECT_FALSE(w->btnLoadXML->isEnabled());
    EXPECT_FALSE(w->btnNewReport->isEnabled());
    EXPECT_FALSE(w->actNewReport->isEnabled());
    const qsizetype shown = prog.Prompts.Messages.size();
    w->btnLoadXMLClick();
    w->btnAdmin_4->click();
    w->btnNewReportClick();
    for (qsizetype i = shown; i < prog.Prompts.Messages.size(); ++i)
      refused += prog.Prompts.Messages[i] == TFormMain::kCommandRunning;
  };
  w->btnLoadXMLClick();
  EXPECT_TRUE(tried);
  EXPECT_EQ(refused, 3);
  EXPECT_FALSE(w->CommandRunning());
  EXPECT_TRUE(Idle(*w));
  // Once the command has ended the next one runs.
  prog.Prompts.OnEvents = nullptr;
  prog.Prompts.Messages.clear();
  w->btnLoadXMLClick();
  EXPECT_EQ(w->Summary->rowCount(), 9);
  EXPECT_FALSE(prog.Prompts.Messages.contains(TFormMain::kCommandRunning));
}

TEST_F(WindowTest, CloseDuringACommandStopsItAndClosesAfterwards) {
  auto w = Open();
  w->show();
  w->ToggleMode();
  bool closedDuring = false;
  prog.Prompts.OnEvents = [&] {
    if (closedDuring || !w->CommandRunning()) return;
    closedDuring = true;
    EXPECT_FALSE(w->close());  // refused for now
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(w->Core().StopRequested);
  };
  w->btnLoadXMLClick();
  ASSERT_TRUE(closedDuring);
  // The step ended by the STOP, with its project database still usable until the close.
  QCoreApplication::processEvents();
  EXPECT_FALSE(w->isVisible());
  EXPECT_FALSE(prog.Fw().Connection.Connected());
}

TEST_F(WindowTest, QuestionClosedWithoutAnAnswerGivesMinusOne) {
  auto w = Open();
  w->SetDialogs(nullptr);  // the real message box
  for (const int key : {int(Qt::Key_Escape), -1}) {
    QTimer::singleShot(0, [key] {
      QWidget* box = QApplication::activeModalWidget();
      ASSERT_NE(box, nullptr);
      if (key < 0) {
        box->close();
        return;
      }
      QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
      QCoreApplication::sendEvent(box, &press);
    });
    EXPECT_EQ(w->Ask(QStringLiteral("Pitanje"), QStringLiteral("?"),
                     {QStringLiteral("Da"), QStringLiteral("Ne"), QStringLiteral("Odustani")}),
              -1);
  }
}

// With errors, writing is a deliberate click: Enter and Escape cancel, whatever has focus.
TEST_F(WindowTest, FindingsWithErrorsAreNotWrittenByEnterOrEscape) {
  auto w = Open();
  w->SetDialogs(nullptr);  // the real findings dialog
  kavrel::Finding error;
  error.Level = kavrel::Severity::Error;
  error.Field = QStringLiteral("OIB kupca");
  error.Value = QStringLiteral("12345678901");
  error.Problem = QStringLiteral("kontrolna znamenka nije ispravna");
  const kavrel::Findings findings{error};
  for (const int key : {int(Qt::Key_Return), int(Qt::Key_Enter), int(Qt::Key_Escape), 0}) {
    SCOPED_TRACE(key);
    QTimer::singleShot(0, [key] {
      QWidget* dialog = QApplication::activeModalWidget();
      ASSERT_NE(dialog, nullptr);
      if (key == 0) {
        auto* save = dialog->findChild<QPushButton*>(QStringLiteral("btnSaveAnyway"));
        ASSERT_NE(save, nullptr);
        save->click();
        return;
      }
      QWidget* target = dialog->focusWidget() ? dialog->focusWidget() : dialog;
      QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
      QCoreApplication::sendEvent(target, &press);
      if (dialog->isVisible()) QCoreApplication::sendEvent(dialog, &press);
      // A key that does nothing writes nothing either; the dialog must not stay open.
      if (dialog->isVisible()) dialog->close();
    });
    EXPECT_EQ(w->ConfirmFindings(findings), key == 0);
  }
}

}  // namespace
