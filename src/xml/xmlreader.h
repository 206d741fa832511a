// The OPZ-STAT-1 XML reader: parses a file with libxml2 (no network, no external
// entities) and walks it once, filling the catalogue's datasets and a tree.
#pragma once

#include <QString>
#include <QtGlobal>
#include <functional>

#include "util/step_result.h"

class TKavrelCore;
typedef struct _xmlDoc xmlDoc;

// Where the walk puts its tree items. The window hands a tree widget, tests a recorder.
class ITreeSink {
 public:
  virtual ~ITreeSink() = default;
  virtual void Clear() = 0;
  virtual void BeginUpdate() {}
  virtual void EndUpdate() {}
  // Adds an item as the last child of parent (-1: top level); returns its handle.
  virtual int AddItem(int parent, const QString& text) = 0;
};

// What one parse may ask of memory and of the steps after it. The DOM costs about 120
// bytes a node; a report of 100,000 invoices, each for a customer of its own, has about
// 4.2 million nodes, 200,000 rows and 30 MB of text.
struct TXmlParseLimits {
  qint64 MaxNodes = 6'000'000;  // elements, texts and comments
  // Elements named like one of the report's nine tables: each opens a row of its table.
  // A report has one per invoice, one per customer and a few more.
  qint64 MaxRowElements = 250'000;
  // Elements with neither text nor a child, beyond the number of elements with text.
  qint64 MaxEmptyElements = 10'000;
  qint64 MaxTextBytes = 128 * 1024;  // kept of one element's text; the rest is dropped
  qint64 MaxDocumentTextBytes = 64ll * 1024 * 1024;
};

// Parses a file into a DOM (no validation, whitespace-only text dropped, no network,
// no external entities). Throws TKavrelError with the parser's message, line and column;
// a missing file or folder gives "Datoteka ne postoji!" with the path; a file beyond the
// limits or one that runs out of memory is refused with a message of its own.
xmlDoc* ParseXmlFile(const QString& file, const TXmlParseLimits& limits = {});
void FreeXmlDoc(xmlDoc* doc);

// One complaint of the parser: 1-based line and column (0 when unknown) and its text.
struct TXmlDiagnostic {
  int Line = 0;
  int Column = 0;
  QString Message;
};
// ParseXmlFile without the exception for a file that is no XML: null, and error gets the
// parser's first fatal complaint. A missing or unreadable file, or one beyond the limits,
// still throws TKavrelError.
xmlDoc* ParseXmlDocument(const QString& file, TXmlDiagnostic* error,
                         const TXmlParseLimits& limits = {});
// The validating parse without the run log: every complaint goes to onError, in order.
// Returns their number. A missing file throws TKavrelError like ParseXmlFile.
int ValidateXmlFileWith(const QString& file,
                        const std::function<void(const TXmlDiagnostic&)>& onError,
                        const TXmlParseLimits& limits = {});

// The "XML Load" step. tree may be null. The log, tables, summary, findings and tree are
// cleared first. Failed (Croatian reason) for a missing or unreadable file, one that is no
// XML ("Datoteka nije ispravan XML (redak 12): ...") and one whose root is not ObrazacOPZ;
// Stopped when STOP ended the walk. Values refused or read differently are in
// core.LoadFindings ("redak 23"). The summary is the caller's to fill.
kavrel::StepResult LoadXmlReport(TKavrelCore& core, const QString& file, ITreeSink* tree);
void WalkXmlDocument(TKavrelCore& core, ITreeSink* tree, xmlDoc* doc);
// The walk's steps per node, over the catalogue's nine slots.
// line: the source line of the node (0 when unknown), for the place of a refused value.
void TakeNodeValue(TKavrelCore& core, const QString& name, int depth, const QString& parentName,
                   const QString& grandparentName, const QString& label, int line = 0);
void LeaveElement(TKavrelCore& core, const QString& name, int depth);
void LogLoadedRowCounts(TKavrelCore& core);
void LogXmlError(TKavrelCore& core, int line, int column, const QString& message);
// The "Validate" command: a validating parse (the document's own DTD, network off);
// every error goes to the run log through LogXmlError. Returns the number of errors.
int ValidateXmlFile(TKavrelCore& core, const QString& file);
