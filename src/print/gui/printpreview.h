// The window side of the printed report: the preview (QPrintPreviewDialog over a QPrinter,
// from which the user prints or saves a PDF) and the layout editor that Shift opens.
#pragma once

#include <QDialog>
#include <QString>

#include "print/reportdata.h"

class IPrompts;
class QLabel;
class QPlainTextEdit;
class QWidget;
class TKavrelCore;

// "Ispiši" and "Ispiši..": prepares the report and shows the preview; with Shift held at
// the click, the layout editor instead (also when only the layout file is at fault, so
// that it can be mended there).
void ShowPrintPreview(TKavrelCore& core, QWidget* parent);

// The modal preview of a prepared report; rendering faults are shown through prompts.
void ShowReportPreview(const TReportData& data, QWidget* parent, IPrompts& prompts);

// Edits the layout file as text: check, preview with the loaded data, save (whole file
// or nothing; a layout that does not check is not saved).
class TLayoutEditor : public QDialog {
  Q_OBJECT
 public:
  TLayoutEditor(IPrompts& prompts, const TReportData& data, const QString& path,
                QWidget* parent = nullptr);

  QPlainTextEdit* Editor() const { return edit_; }
  // The line under the text: why the starter layout is shown, or what a check found.
  QString StatusText() const;
  // The actions of the buttons; each returns whether it succeeded.
  bool Check();
  bool Preview();
  bool Save();
  // Closing with unsaved changes asks whether to save them first.
  void reject() override;

 private:
  bool Parse(TReportLayout& out);

  IPrompts& prompts_;
  TReportData data_;
  QString path_;
  QPlainTextEdit* edit_ = nullptr;
  QLabel* status_ = nullptr;
};
