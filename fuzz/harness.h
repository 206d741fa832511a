// One entry per reader of outside input, shared by the libFuzzer targets (fuzz_*.cpp) and
// the regression test that replays every kept reproducer (tests/robustness).
//
// Each entry takes the raw bytes of one input, runs them through the reader the way the
// program does, and says how it ended. A reader may refuse an input (that is the point),
// but it must say why; Violation names a broken promise (a refusal without a reason, a
// table whose columns disagree, a conversion that does not read back) and is empty when
// everything held. Crashes, hangs and undefined behaviour are left to the sanitizers.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

struct TFuzzOutcome {
  bool Accepted = false;  // the reader took the input
  QString Message;        // why it did not (or what it complained about)
  QString Violation;      // empty when every promise held
};

// The targets, by the names used for fuzz/ executables and tests/fixtures/fuzz/ folders.
QStringList FuzzTargetNames();
// Runs data through the named target; an unknown name is a violation.
TFuzzOutcome RunFuzzTarget(const QString& target, const QByteArray& data);

// TEX_StringDataset::LoadText, horizontal (Racun) and field-per-line (Racun, Tijelo).
TFuzzOutcome FuzzLoadText(const QByteArray& data);
// The "XML Load" step from a file's bytes to the catalogue's rows, then the validating
// parse of the same file.
TFuzzOutcome FuzzXml(const QByteArray& data);
// The "XLS Load" step: a workbook file read and its table blocks copied into the datasets.
// suffix is the file name's extension (the reader looks at the content, not the name).
TFuzzOutcome FuzzWorkbook(const QByteArray& data, const char* suffix);
// The template table: a DBF with its DBT. data = 4 bytes little-endian length n of the
// DBF part, then the DBF (n bytes), then the DBT; with the top bit of n set there is no
// DBT file at all.
TFuzzOutcome FuzzDbf(const QByteArray& data);
// FlattenQuotedLineBreaks and the number and date tests and conversions. data = an
// optional short date pattern, a line feed, the value (no line feed: the value alone
// under the default pattern).
TFuzzOutcome FuzzText(const QByteArray& data);
// The settings file beside the program, read at start.
TFuzzOutcome FuzzSettings(const QByteArray& data);

// Packs a table and its memo file into the input form of FuzzDbf.
QByteArray PackDbfInput(const QByteArray& dbf, const QByteArray* dbt);
