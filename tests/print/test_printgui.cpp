// The window side: the preview opens on the report, Shift opens the layout editor, and the
// editor saves only a layout that checks.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QTimer>
#include <functional>

#include "print/gui/printpreview.h"
#include "print_db_fixture.h"

namespace {

// Watches, from the modal dialog's own event loop, for an active modal widget for which
// ready() holds, hands it to inspect and closes it. Stops with the test that made it.
class TModalWatch {
 public:
  // The slot captures ready and inspect by value, so temporaries passed by a test stay usable for
  // as long as the timer lives. The connection ends with timer_, a member of this object, so the
  // captured this cannot be used after destruction.
  TModalWatch(std::function<bool(QWidget*)> ready, std::function<void(QWidget*)> inspect) {
    clock_.start();
    QObject::connect(&timer_, &QTimer::timeout, [this, ready, inspect] {
      QWidget* w = QApplication::activeModalWidget();
      if (!w) return;
      // After 20 seconds the widget is handed over even if it was not ready. A dialog that stays
      // empty then ends in failed expectations instead of holding the test in its modal loop.
      if (!ready(w) && clock_.elapsed() < 20000) return;
      // Stopping first makes this a one-time watch: inspect and done() run once, and a dialog
      // opened later is left alone.
      timer_.stop();
      inspect(w);
      if (auto* d = qobject_cast<QDialog*>(w)) d->done(QDialog::Rejected);
    });
    timer_.start(20);
  }

 private:
  QTimer timer_;
  QElapsedTimer clock_;
};

class PrintGui : public TPrintDbFixture {};

TEST_F(PrintGui, ThePreviewShowsEveryPageOfTheReport) {
  Build();
  // Starts at -1 so that a preview that did not open can be told from one that opened with 0
  // pages.
  int pages = -1;
  QString title;
  // The watch has to exist before ShowPrintPreview, because that call does not return until
  // somebody closes the dialog.
  TModalWatch watch(
      [](QWidget* w) {
        // The dialog can be active before its pages are laid out, so ready waits for a page count
        // above 0.
        auto* p = w->findChild<QPrintPreviewWidget*>();
        return p && p->pageCount() > 0;
      },
      [&](QWidget* w) {
        title = w->windowTitle();
        if (auto* p = w->findChild<QPrintPreviewWidget*>()) pages = p->pageCount();
        EXPECT_NE(qobject_cast<QPrintPreviewDialog*>(w), nullptr);
      });
  ShowPrintPreview(*core_, nullptr);
  EXPECT_EQ(pages, 1);
  EXPECT_TRUE(title.contains(QStringLiteral("OPZ-STAT-1")));
  EXPECT_TRUE(prog_.Prompts.Messages.isEmpty()) << Messages().toStdString();
}

TEST_F(PrintGui, NothingOpensBeforeAReportIsComputed) {
  bool opened = false;
  TModalWatch watch([](QWidget*) { return true; }, [&](QWidget*) { opened = true; });
  ShowPrintPreview(*core_, nullptr);
  // Delivers what is still queued, a timer tick that is due included, before opened is read.
  QApplication::processEvents();
  EXPECT_FALSE(opened);
  EXPECT_EQ(prog_.Prompts.Messages,
            QStringList{QStringLiteral("Prvo pripremite podatke sa \"Novi izvještaj\"")});
}

// What varies between the runs: whether the layout file is deleted first, and how many messages
// the user then gets.
struct TShiftCase {
  const char* name;
  bool removeLayout;
  int messages;
};

class PrintGuiShift : public PrintGui, public ::testing::WithParamInterface<TShiftCase> {};

TEST_P(PrintGuiShift, ShiftOpensTheLayoutEditorOnTheFile) {
  Build();
  if (GetParam().removeLayout) QFile::remove(LayoutFile());
  // Read before the editor opens, so the comparison is with the file as it stood. Without a file
  // this stays empty and is not compared.
  const QString expected =
      GetParam().removeLayout ? QString() : QString::fromUtf8(ReadAll(LayoutFile()));
  prog_.Prompts.Shift = true;
  QString text;
  bool editor = false;
  // Only a layout editor counts as ready. If the preview opened instead, the watch would hand it
  // over after its time limit, the cast would give null and editor would stay false.
  TModalWatch watch([](QWidget* w) { return qobject_cast<TLayoutEditor*>(w) != nullptr; },
                    [&](QWidget* w) {
                      auto* e = qobject_cast<TLayoutEditor*>(w);
                      editor = e != nullptr;
                      if (e) text = e->Editor()->toPlainText();
                    });
  ShowPrintPreview(*core_, nullptr);
  EXPECT_TRUE(editor);
  if (GetParam().removeLayout) {
    EXPECT_TRUE(text.contains(QStringLiteral("<report"))) << "a starting layout to mend";
  } else {
    EXPECT_EQ(text, expected);
  }
  EXPECT_EQ(prog_.Prompts.Messages.size(), GetParam().messages) << Messages().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Cases, PrintGuiShift,
                         ::testing::Values(TShiftCase{"layout_present", false, 0},
                                           TShiftCase{"layout_missing", true, 1}),
                         [](const ::testing::TestParamInfo<TShiftCase>& i) {
                           // The name becomes the end of the test's name, where gtest accepts
                           // letters, digits and underscores.
                           return i.param.name;
                         });

// Needs no database: the report data is generated in memory, and the layout is a copy in the
// temporary program folder, so saving does not touch the fixture.
class LayoutEditor : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = prog_.Path(QStringLiteral("rep1.lrf"));
    CopyFixture(QStringLiteral("reports/rep1.lrf"), path_);
    original_ = ReadAll(path_);
    data_ = MakeReport(GeneratedCustomers(2, 2));
  }
  TTempProgram prog_;
  QString path_;
  QByteArray original_;
  TReportData data_;
};

TEST_F(LayoutEditor, SavesOnlyALayoutThatChecks) {
  TLayoutEditor editor(prog_.Prompts, data_, path_);
  // Comparing UTF-8 bytes shows that loading changes nothing in the text, line ends included. The
  // later comparisons with original_ depend on this.
  EXPECT_EQ(editor.Editor()->toPlainText().toUtf8(), original_);
  EXPECT_TRUE(editor.Check());

  // R22 is a field the invoice dataset lacks, so the text is still well formed and fails on the
  // field name alone.
  editor.Editor()->setPlainText(QString::fromUtf8(original_).replace(
      QStringLiteral("[frDBRacun.R2]"), QStringLiteral("[frDBRacun.R22]")));
  EXPECT_FALSE(editor.Check());
  EXPECT_FALSE(editor.Save());
  EXPECT_EQ(ReadAll(path_), original_);
  // Check and Save have both failed by now, yet one message has arrived: the two calls together
  // tell the user once.
  ASSERT_EQ(prog_.Prompts.Messages.size(), 1);
  EXPECT_TRUE(prog_.Prompts.Messages[0].contains(QStringLiteral("nema polje \"R22\"")));

  const QString changed = QString::fromUtf8(original_).replace(QStringLiteral("Stranica [PAGE]"),
                                                               QStringLiteral("Str. [PAGE]"));
  editor.Editor()->setPlainText(changed);
  EXPECT_TRUE(editor.Save());
  EXPECT_EQ(ReadAll(path_), changed.toUtf8());
  EXPECT_FALSE(editor.Editor()->document()->isModified());
}

TEST_F(LayoutEditor, ClosingWithChangesAsksFirst) {
  const QString changed =
      QString::fromUtf8(original_).replace(QStringLiteral("OPZ-STAT-1"), QStringLiteral("OPZ"));
  // Cancel keeps the editor open; discard closes it and leaves the file; save writes it.
  struct TStep {
    int answer;
    bool open;
    bool saved;
  };
  // The saving step must come last. The steps share one file, and after a save the earlier
  // expectations of an unchanged file would no longer hold.
  for (const TStep s : {TStep{2, true, false}, TStep{-1, true, false}, TStep{1, false, false},
                        TStep{0, false, true}}) {
    TLayoutEditor editor(prog_.Prompts, data_, path_);
    editor.show();
    // Replacing a selection counts as an edit. setPlainText would reset the modified mark, and
    // there would be no change to ask about.
    editor.Editor()->selectAll();
    editor.Editor()->insertPlainText(changed);  // as typed: the document is modified
    prog_.Prompts.Answers.push_back(s.answer);
    editor.reject();
    EXPECT_EQ(editor.isVisible(), s.open) << s.answer;
    EXPECT_EQ(ReadAll(path_) == changed.toUtf8(), s.saved) << s.answer;
    // The answer queued before reject() is used up, which shows that the question was really
    // asked.
    EXPECT_TRUE(prog_.Prompts.Answers.empty());
    // The editors of the two cancelled steps are still open here, and no further answer is queued
    // for a question about their changes.
    editor.Editor()->document()->setModified(false);
  }
}

// A layout file that cannot be used opens the starter layout, and the line under it says
// why, so that saving over an existing file is a choice made knowingly.
TEST_F(LayoutEditor, StarterLayoutSaysWhyTheFileWasNotUsed) {
  // The cases run in this order on one path: the first deletes the file and the second creates it
  // anew.
  const struct {
    const char* label;
    std::function<void(const QString&)> make;
    const char* says;
  } cases[] = {
      {"missing", [](const QString& p) { QFile::remove(p); }, "ne postoji"},
      {"too large",
       [](const QString& p) {
         QFile f(p);
         // ASSERT leaves just this lambda, so after a failed open the loop still goes on to build
         // the editor.
         ASSERT_TRUE(f.open(QIODevice::WriteOnly));
         // 4 * 1024 * 1024 + 1 is 4,194,305 bytes, one more than 4 MiB.
         f.write(QByteArray(4 * 1024 * 1024 + 1, ' '));
       },
       "prevelika"},
  };
  for (const auto& c : cases) {
    c.make(path_);
    TLayoutEditor editor(prog_.Prompts, data_, path_);
    EXPECT_TRUE(editor.StatusText().contains(QString::fromUtf8(c.says))) << c.label;
    EXPECT_TRUE(editor.Check()) << c.label;  // the starter layout itself is sound
  }
}

}  // namespace
