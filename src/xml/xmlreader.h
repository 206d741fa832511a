// The OPZ-STAT-1 XML reader: parses a file with libxml2 (no network, no external
// entities) and walks it once, filling the catalogue's datasets and a tree.
#pragma once

#include <QString>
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

// Parses a file into a DOM (no validation, whitespace-only text dropped, no network,
// no external entities). Throws TKavrelError with the parser's message, line and column;
// a missing file or folder gives "Datoteka ne postoji!" with the path.
xmlDoc* ParseXmlFile(const QString& file);
void FreeXmlDoc(xmlDoc* doc);

// One complaint of the parser: 1-based line and column (0 when unknown) and its text.
struct TXmlDiagnostic {
  int Line = 0;
  int Column = 0;
  QString Message;
};
// ParseXmlFile without the exception for a file that is no XML: null, and error gets the
// parser's first fatal complaint. A missing or unreadable file still throws TKavrelError.
xmlDoc* ParseXmlDocument(const QString& file, TXmlDiagnostic* error);
// The validating parse without the run log: every complaint goes to onError, in order.
// Returns their number. A missing file throws TKavrelError like ParseXmlFile.
int ValidateXmlFileWith(const QString& file,
                        const std::function<void(const TXmlDiagnostic&)>& onError);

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
