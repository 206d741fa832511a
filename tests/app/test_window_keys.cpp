// The window as a keyboard user and a resizing user meet it: keys, mnemonics, Tab, size,
// the Croatian words.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QStatusBar>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include "app/counttext.h"
#include "app/findingsdialog.h"
#include "app/unitformmain.h"
#include "testsupport.h"
#include "window_fixture.h"

namespace {

using WindowKeysTest = WindowTest;

// One row of the plural table: a count and the complete text expected for it, number included. The
// strings are literals, so the pointers stay valid for the whole run, and they hold UTF-8 that the
// test decodes before comparing.
struct PluralCase {
  qint64 n;
  const char* errors;
  const char* warnings;
};

class PluralTest : public ::testing::TestWithParam<PluralCase> {};

// Runs once per row, comparing whole strings, so the digits are checked along with the noun: 1002
// must come out without a thousands separator.
TEST_P(PluralTest, CountsReadAsCroatian) {
  const PluralCase& c = GetParam();
  EXPECT_EQ(kavrel::ErrorsText(c.n), QString::fromUtf8(c.errors));
  EXPECT_EQ(kavrel::WarningsText(c.n), QString::fromUtf8(c.warnings));
}

// The last digit picks the form unless the last two digits are 11, 12 or 14. So 21 reads like 1
// ("greška") and 22 like 2 ("greške"), while 12 and 111 go with 5 ("grešaka"). Warnings differ
// only in the singular: 2 and 5 both give "upozorenja". Keep the teens and the rows above 100,
// since a rule that looks at the last digit alone passes without them.
INSTANTIATE_TEST_SUITE_P(Counts, PluralTest,
                         ::testing::Values(PluralCase{0, "0 grešaka", "0 upozorenja"},
                                           PluralCase{1, "1 greška", "1 upozorenje"},
                                           PluralCase{2, "2 greške", "2 upozorenja"},
                                           PluralCase{4, "4 greške", "4 upozorenja"},
                                           PluralCase{5, "5 grešaka", "5 upozorenja"},
                                           PluralCase{11, "11 grešaka", "11 upozorenja"},
                                           PluralCase{12, "12 grešaka", "12 upozorenja"},
                                           PluralCase{14, "14 grešaka", "14 upozorenja"},
                                           PluralCase{21, "21 greška", "21 upozorenje"},
                                           PluralCase{22, "22 greške", "22 upozorenja"},
                                           PluralCase{111, "111 grešaka", "111 upozorenja"},
                                           PluralCase{1002, "1002 greške", "1002 upozorenja"}));

// Every button a user can see in either mode and every menu entry has an Alt letter, unique
// among what is shown together; the steps have their keys.
TEST_F(WindowKeysTest, EveryButtonAndMenuEntryHasAMnemonicAndTheStepsHaveKeys) {
  auto w = Open();
  w->show();
  for (bool expert : {false, true}) {
    // Toggles only on a mismatch, so the loop covers both modes whichever one the window opens in.
    if (w->ExpertMode != expert) w->ToggleMode();
    // Starts empty for each mode, because buttons that are never on screen together may share a
    // letter.
    QList<QChar> letters;
    for (QAction* menu : w->menuBar()->actions()) {
      const QString t = menu->text();
      // Has to stop the test here: without an ampersand indexOf gives -1, and the next line would
      // take the first character as the letter.
      ASSERT_TRUE(t.contains(QLatin1Char('&'))) << t.toStdString();
      letters << t.at(t.indexOf(QLatin1Char('&')) + 1).toLower();
      // Entries need a letter but are not added to the list, since it works only inside their own
      // open menu.
      for (QAction* a : menu->menu()->actions())
        if (!a->isSeparator()) {
          EXPECT_TRUE(a->text().contains(QLatin1Char('&'))) << a->text().toStdString();
        }
    }
    for (QPushButton* b : w->findChildren<QPushButton*>()) {
      // isVisibleTo asks whether the button would show along with the window, which leaves out
      // those hidden in the current mode.
      if (!b->isVisibleTo(w.get()) || b == w->btnCheck || b->objectName().startsWith("btnAdmin"))
        continue;
      const QString t = b->text();
      ASSERT_TRUE(t.contains(QLatin1Char('&'))) << b->objectName().toStdString();
      EXPECT_FALSE(b->accessibleName().isEmpty()) << b->objectName().toStdString();
      // Lower case on both sides makes "&S" and "&s" count as the same Alt key.
      const QChar letter = t.at(t.indexOf(QLatin1Char('&')) + 1).toLower();
      // The two STOP buttons never show together.
      EXPECT_FALSE(letters.contains(letter)) << t.toStdString() << " expert " << expert;
      // Added only after the check, or each button would clash with itself.
      letters << letter;
    }
  }
  EXPECT_EQ(w->actNewReport->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_O));
  EXPECT_EQ(w->actGenXml->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_S));
  EXPECT_EQ(w->actPrint->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_P));
  EXPECT_EQ(w->actStop->shortcut(), QKeySequence(Qt::Key_Escape));
  // No step has been started here, so Escape has nothing to stop.
  EXPECT_FALSE(w->actStop->isEnabled());
}

// The keys reach the steps: Ctrl+S and Ctrl+P before any load say what to do first.
TEST_F(WindowKeysTest, KeysRunTheSteps) {
  auto w = Open();
  w->show();
  QApplication::setActiveWindow(w.get());
  // Window shortcuts fire only in the active window, so key presses sent earlier could be lost.
  ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
  QTest::keyClick(w.get(), Qt::Key_S, Qt::ControlModifier);
  QTest::keyClick(w.get(), Qt::Key_P, Qt::ControlModifier);
  // Exactly two: each key press must give one message, neither swallowed nor doubled.
  ASSERT_EQ(prog.Prompts.Messages.size(), 2) << prog.Prompts.Messages.join('|').toStdString();
  for (const QString& m : prog.Prompts.Messages)
    EXPECT_EQ(m, QStringLiteral("Prvo pripremite podatke sa \"Novi izvještaj\""));
  // Ctrl+E switches to the expert mode and back.
  QTest::keyClick(w.get(), Qt::Key_E, Qt::ControlModifier);
  EXPECT_TRUE(w->ExpertMode);
  QTest::keyClick(w.get(), Qt::Key_E, Qt::ControlModifier);
  EXPECT_FALSE(w->ExpertMode);
}

// Tab leaves the grid and the tree at once instead of walking their cells.
TEST_F(WindowKeysTest, TabLeavesTheGrid) {
  auto w = Open();
  w->ToggleMode();
  w->btnLoadXMLClick();
  w->show();
  QApplication::setActiveWindow(w.get());
  ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
  // Naming the base class lets the grid and the tree share one loop.
  for (QAbstractItemView* view :
       std::initializer_list<QAbstractItemView*>{w->grdTijeloBuf, w->TreeView1}) {
    view->setFocus();
    view->setCurrentIndex(view->model()->index(0, 0));
    // Without this the last check would also pass for a view that never got the focus.
    ASSERT_EQ(QApplication::focusWidget(), view);
    QTest::keyClick(view, Qt::Key_Tab);
    EXPECT_NE(QApplication::focusWidget(), view) << view->objectName().toStdString();
  }
}

// The window grows with the screen: the tree and the OPIS column take the room given, and
// the size is there again at the next start.
TEST_F(WindowKeysTest, LayoutsFollowTheSizeAndTheSizeIsRemembered) {
  auto w = Open();
  w->ToggleMode();
  w->btnLoadXMLClick();
  w->show();
  w->resize(1024, 768);
  QApplication::processEvents();
  // Read after processEvents, once the layout has handled the resize; these widths are the
  // baseline for the larger window.
  const int tree = w->TreeView1->width();
  const int opis = w->grdTijeloBuf->columnWidth(2);
  EXPECT_LE(w->minimumSizeHint().width(), 1024);
  EXPECT_LE(w->minimumSizeHint().height(), 768);
  w->resize(1600, 1000);
  QApplication::processEvents();
  EXPECT_GT(w->TreeView1->width(), tree);
  EXPECT_GT(w->grdTijeloBuf->columnWidth(2), opis);
  // Differs from both earlier sizes, so a match at the end can only come from the last one.
  w->resize(1100, 720);
  QApplication::processEvents();
  w->close();
  // The first window is closed and destroyed before the second opens, so the size has to come from
  // what was stored.
  w.reset();
  auto again = Open();
  EXPECT_EQ(again->size(), QSize(1100, 720));
}

// "Kako ispraviti" is whole on the screen: the list needs no sideways scrolling.
TEST_F(WindowKeysTest, FindingsDialogFitsItsColumns) {
  kavrel::Finding f;
  f.Level = kavrel::Severity::Error;
  f.Place = QStringLiteral("Računi, red 12");
  f.Field = QStringLiteral("OIB kupca");
  f.Value = QStringLiteral("12345678901");
  f.Problem = QStringLiteral("kontrolna znamenka OIB-a nije ispravna");
  f.Fix = QStringLiteral(
      "upišite OIB kupca kako stoji na računu ili u sudskom registru, "
      "svih jedanaest znamenki");
  // Passing the same finding twice gives a count of two, which the heading must show as "2
  // greške".
  TFindingsDialog dlg(nullptr, {f, f}, true);
  dlg.show();
  QApplication::processEvents();
  auto* table = dlg.findChild<QTableWidget*>(QStringLiteral("FindingsTable"));
  ASSERT_NE(table, nullptr);
  // A maximum of 0 means the scroll bar has no range, so the columns fit the viewport.
  EXPECT_EQ(table->horizontalScrollBar()->maximum(), 0);
  // Fitting must not be achieved by squeezing this column; the next check adds its left edge and
  // width, so 600 + 200 would need a viewport of at least 800.
  EXPECT_GE(table->columnWidth(5), 150);
  EXPECT_LE(table->columnViewportPosition(5) + table->columnWidth(5), table->viewport()->width());
  const QLabel* head = dlg.findChild<QLabel*>(QStringLiteral("FindingsHead"));
  ASSERT_NE(head, nullptr);
  EXPECT_TRUE(head->text().contains(QStringLiteral("2 greške"))) << head->text().toStdString();
}

// The two text functions are called without a window. The table name and row number are carried
// over from the progress text, and an unknown text gives an empty string.
TEST_F(WindowKeysTest, StatusAndPhasesInCroatian) {
  EXPECT_EQ(TFormMain::StatusText(QStringLiteral("Writing Racun:76952")),
            QStringLiteral("Upis u bazu: Racun, redak 76952"));
  EXPECT_EQ(TFormMain::StatusText(QStringLiteral("Loading 120")),
            QStringLiteral("Učitavanje: redak 120"));
  EXPECT_EQ(TFormMain::StatusText(QStringLiteral("something else")), QString());
  EXPECT_EQ(TFormMain::PhaseText(QStringLiteral("DB write")), QStringLiteral("Upis u bazu"));
  EXPECT_EQ(TFormMain::PhaseText(QStringLiteral("DB calculate")), QStringLiteral("Izračun"));
  auto w = Open();
  w->ToggleMode();
  for (QWidget* c : w->findChildren<QWidget*>()) {
    auto* b = qobject_cast<QPushButton*>(c);
    if (!b || !b->isVisibleTo(w.get()) || b->objectName().startsWith(QStringLiteral("btnAdmin")))
      continue;
    // The search is case sensitive and matches parts of words.
    for (const char* english : {"Defaults", "mode", "Load", "Help", "Copied"}) {
      EXPECT_FALSE(b->text().contains(QLatin1String(english))) << b->text().toStdString();
    }
  }
  for (QAction* menu : w->menuBar()->actions())
    for (const char* english : {"Expert", "Help", "mode"})
      EXPECT_FALSE(menu->text().contains(QLatin1String(english)));
}

}  // namespace
