// The OPZ-STAT-1 writer: fills the fragments of the template table with the values of
// the project database and writes the file named in core.Edit3, whole or not at all.
#pragma once

#include <QString>

class TKavrelCore;
class TFW_Query;

// True when the file was written; false when the project database cannot be connected or
// STOP ended the run (then no file is written and an old one stays). Other failures (template,
// queries, writing) throw TKavrelError; no file is written.
bool GenerateXmlReport(TKavrelCore& core);
// The text without the characters XML 1.0 does not allow: controls below U+0020 other
// than TAB, LF and CR, surrogate halves that are not part of a pair, U+FFFE and U+FFFF.
// A workbook can carry any of them, and one of them makes the whole file unreadable.
// dropped, when given, receives how many were left out.
QString XmlAllowedChars(const QString& text, int* dropped = nullptr);
QString FillTemplate(TKavrelCore& core, const QString& text, const QString& entryName);
QString FillTemplateFromRow(TKavrelCore& core, const QString& text, const QString& entryName,
                            const TFW_Query& query);
