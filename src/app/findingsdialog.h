// The check's list of findings as a dialog.
#pragma once

#include <QDialog>
#include <QString>

#include "app/counttext.h"
#include "util/finding.h"

// The check's list: one row a finding, the place and the value as typed. With errors and
// offerSave, "Spremi ipak" is the explicit choice to write anyway (Enter and Escape cancel).
class TFindingsDialog : public QDialog {
 public:
  TFindingsDialog(QWidget* parent, const kavrel::Findings& findings, bool offerSave);
};
