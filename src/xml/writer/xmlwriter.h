// The OPZ-STAT-1 writer: fills the fragments of the template table with the values of
// the project database and writes the file named in core.XmlOutPath, whole or not at all.
// Before it writes, the document is checked against the official schema of the program
// folder (xml/schema/schemacheck.h): a document the tax authority would refuse is not written
// unless the caller forces it.
#pragma once

#include <QByteArray>
#include <QString>

#include "util/finding.h"
#include "util/step_result.h"

class TKavrelCore;
class TFW_Query;
namespace kavrel {
struct TCheckData;
class SchemaCheckInBackground;
}  // namespace kavrel

// Done when the file was written and passes the schema. Stopped when STOP ended the run;
// Failed when the project database cannot be connected or the document fails the schema
// (Message says why, in Croatian; schemaFindings, when given, receives the schema's
// findings). In all of these no file is written and an old one stays, except that with
// `force` a document failing the schema is written all the same and the result is still
// Failed, carrying the failure. Other failures (template, queries, writing) throw
// TKavrelError; no file is written.
// built, when given and not empty, is the document as BuildXmlDocument made it a moment ago
// from the same database (the check's): it is validated and written as it is.
kavrel::StepResult GenerateXmlReport(TKavrelCore& core, bool force = false,
                                     kavrel::Findings* schemaFindings = nullptr,
                                     const QByteArray* built = nullptr);
// The document GenerateXmlReport would write, built in memory: no file, no run-log lines
// and no step name of its own (the pre-filing check builds it as part of its step). Stamps
// METAPODACI like the writer. Done, Stopped (STOP), or Failed (no database); other
// failures throw TKavrelError.
// rows, when given, receives the customers and invoices (Customers, Invoices) as the rules
// of the check take them, from the same reads: every invoice, also those of no customer.
// Complete only when the result is Done.
// check, when given, gets the document piece by piece as it is made (Finish is the
// caller's, after a Done result).
kavrel::StepResult BuildXmlDocument(TKavrelCore& core, QByteArray& out,
                                    kavrel::TCheckData* rows = nullptr,
                                    kavrel::SchemaCheckInBackground* check = nullptr);
// The text without the characters XML 1.0 does not allow: controls below U+0020 other
// than TAB, LF and CR, surrogate halves that are not part of a pair, U+FFFE and U+FFFF.
// A workbook can carry any of them, and one of them makes the whole file unreadable.
// dropped, when given, receives how many were left out.
QString XmlAllowedChars(const QString& text, int* dropped = nullptr);
QString FillTemplate(TKavrelCore& core, const QString& text, const QString& entryName);
QString FillTemplateFromRow(TKavrelCore& core, const QString& text, const QString& entryName,
                            const TFW_Query& query);
