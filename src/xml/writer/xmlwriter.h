// The OPZ-STAT-1 writer: fills the fragments of the template table with the values of
// the project database and writes the file named in core.Edit3, whole or not at all.
#pragma once

#include <QString>

class TKavrelCore;
class TFW_Query;

// True when the file was written; false when the project database cannot be connected.
// Other failures (template, queries, writing) throw TKavrelError; no file is written.
bool GenerateXmlReport(TKavrelCore& core);
QString FillTemplate(TKavrelCore& core, const QString& text, const QString& entryName);
QString FillTemplateFromRow(TKavrelCore& core, const QString& text, const QString& entryName,
                            const TFW_Query& query);
