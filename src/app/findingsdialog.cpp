/*
 * Lays out the check's findings as a read-only table under a sentence that sums them up, with
 * buttons that depend on whether the list contains errors and whether saving is on offer. All the
 * work happens in the constructor: it counts the findings by level, fills one row for each,
 * settles column widths and then row heights, and last sizes the dialog to the result. The caller
 * learns the choice from the dialog's result code: Accepted (1), Rejected (0), or 2 for writing
 * despite errors.
 */
#include "app/findingsdialog.h"

#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

TFindingsDialog::TFindingsDialog(QWidget* parent, const kavrel::Findings& findings, bool offerSave)
    : QDialog(parent) {
  setObjectName(QStringLiteral("FindingsDialog"));
  const int errors = kavrel::CountOf(findings, kavrel::Severity::Error);
  const int warnings = kavrel::CountOf(findings, kavrel::Severity::Warning);
  setWindowTitle(QStringLiteral("Provjera izvještaja"));
  auto* v = new QVBoxLayout(this);
  auto* head = new QLabel(this);
  head->setObjectName(QStringLiteral("FindingsHead"));
  head->setWordWrap(true);
  head->setText(errors > 0 ? QStringLiteral("Izvještaj ima %1 i %2. Porezna uprava odbila bi "
                                            "ovakvu datoteku: ispravite greške u izvoru i "
                                            "učitajte ga ponovno.")
                                 .arg(kavrel::ErrorsText(errors), kavrel::WarningsText(warnings))
                           : QStringLiteral("Izvještaj nema grešaka; ima %1. "
                                            "Provjerite ih prije predaje.")
                                 .arg(kavrel::WarningsText(warnings)));
  v->addWidget(head);
  auto* table = new QTableWidget(static_cast<int>(findings.size()), 6, this);
  table->setObjectName(QStringLiteral("FindingsTable"));
  table->setAccessibleName(QStringLiteral("Popis nalaza provjere"));
  table->setHorizontalHeaderLabels({QStringLiteral("Vrsta"), QStringLiteral("Mjesto"),
                                    QStringLiteral("Polje"), QStringLiteral("Vrijednost"),
                                    QStringLiteral("Što je pogrešno"),
                                    QStringLiteral("Kako ispraviti")});
  // Rows keep the order of the findings, so row i is findings[i].
  for (int i = 0; i < static_cast<int>(findings.size()); ++i) {
    const kavrel::Finding& f = findings[static_cast<size_t>(i)];
    // Empty parts are left out, so no stray comma appears: place "A", no customer and invoice "12"
    // give "A, račun 12".
    QStringList where;
    for (const QString& w : {f.Place, f.Customer})
      if (!w.isEmpty()) where << w;
    if (!f.Invoice.isEmpty()) where << QStringLiteral("račun ") + f.Invoice;
    // The order here must match the header labels above, and the loop below counts on exactly six
    // cells.
    const QString cells[] = {kavrel::SeverityWord(f.Level),
                             where.join(QStringLiteral(", ")),
                             f.Field,
                             f.Value,
                             f.Problem,
                             f.Fix};
    for (int c = 0; c < 6; ++c) {
      auto* item = new QTableWidgetItem(cells[c]);
      // The tooltip holds the whole text for a cell whose column is too narrow to show it.
      item->setToolTip(cells[c]);
      if (f.Level == kavrel::Severity::Error && c == 0) item->setForeground(Qt::red);
      table->setItem(i, c, item);
    }
  }
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table->setWordWrap(true);
  // Tab leaves the list for the buttons instead of walking it cell by cell.
  table->setTabKeyNavigation(false);
  // The natural widths are measured first, because the cap below only narrows: a place column of
  // 400 pixels becomes 220, one of 90 stays 90.
  table->resizeColumnsToContents();
  // The place, what is wrong and how to mend it are sentences: they wrap in columns of a
  // readable width instead of running off the dialog.
  for (int c : {1, 4, 5})
    table->setColumnWidth(c, std::min(table->columnWidth(c), c == 1 ? 220 : 300));
  // The two sentences share what the dialog leaves them, so neither is cut off on a small
  // screen.
  for (int c : {4, 5}) table->horizontalHeader()->setSectionResizeMode(c, QHeaderView::Stretch);
  // Row heights follow from how the text wraps, so they are computed after the widths, and again
  // whenever a column changes its width, as the stretched ones do with the dialog.
  table->resizeRowsToContents();
  connect(table->horizontalHeader(), &QHeaderView::sectionResized, table,
          [table] { table->resizeRowsToContents(); });
  v->addWidget(table, 1);
  auto* buttons = new QDialogButtonBox(this);
  if (offerSave && errors > 0) {
    QPushButton* save =
        buttons->addButton(QStringLiteral("&Spremi ipak"), QDialogButtonBox::DestructiveRole);
    save->setObjectName(QStringLiteral("btnSaveAnyway"));
    // Writing a file with errors takes a deliberate click: Enter and Escape cancel.
    save->setAutoDefault(false);
    // A button in the destructive role triggers neither accepted nor rejected, so it closes the
    // dialog itself, with a code distinct from both.
    connect(save, &QPushButton::clicked, this, [this] { done(2); });
    QPushButton* cancel =
        buttons->addButton(QStringLiteral("&Odustani"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    cancel->setDefault(true);
    cancel->setFocus();
  } else if (offerSave) {
    buttons->addButton(QStringLiteral("&Nastavi"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("&Odustani"), QDialogButtonBox::RejectRole);
  } else {
    buttons->addButton(QStringLiteral("&Zatvori"), QDialogButtonBox::AcceptRole);
  }
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  v->addWidget(buttons);
  // Wide enough for every column, "Kako ispraviti" included, within the screen.
  int wide = table->verticalHeader()->sizeHint().width() + 2 * table->frameWidth() +
             table->verticalScrollBar()->sizeHint().width() + v->contentsMargins().left() +
             v->contentsMargins().right() + 8;
  // Adds the columns to the frame, scroll bar and margins summed above.
  for (int c = 0; c < 6; ++c) wide += table->columnWidth(c);
  QSize size(std::max(wide, 640), 460);
  // The cap is nine tenths of the free screen: 1920 x 1080 allows at most 1728 x 972. Without a
  // screen the size stays uncapped.
  if (QScreen* s = parent ? parent->screen() : QGuiApplication::primaryScreen())
    size = size.boundedTo(s->availableGeometry().size() * 9 / 10);
  resize(size);
}
