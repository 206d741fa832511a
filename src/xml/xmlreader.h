// The OPZ-STAT-1 XML reader: parses a file with libxml2 (no network, no external
// entities) and walks it once, filling the catalogue's datasets and a tree. The load walks
// the parser's nodes as they come (StreamXmlDocument); the viewer walks a whole document.
#pragma once

#include <QString>
#include <QtGlobal>
#include <functional>

#include "util/step_result.h"

class TKavrelCore;
typedef struct _xmlDoc xmlDoc;
typedef struct _xmlNode xmlNode;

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
  // Refuse a text (or a run of blanks between elements) longer than MaxTextBytes instead of
  // keeping its start: for a reader that goes over the file again, unbounded (validate).
  bool RefuseLongText = false;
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

// What a streaming parse hands on, in document order, as soon as each node of the document
// element is whole (the document element itself included, through Open and Close). A node is
// freed soon after the call that handed it returns; the document is never whole in memory.
class IXmlNodeSink {
 public:
  virtual ~IXmlNodeSink() = default;
  // An element starts: its name is known, its content is still to come. line: where it is
  // in the file (1-based, 0 when unknown).
  virtual void Open(xmlNode* element, long line) = 0;
  // A text (all of it: its pieces, character references and CDATA sections joined), a
  // comment, a processing instruction or an entity reference.
  virtual void Leaf(xmlNode* node, long line) = 0;
  virtual void Close(xmlNode* element) = 0;
  // Asked after every Open and Leaf: true ends the parse there.
  virtual bool Halt() const { return false; }
  // Every few thousand nodes: the bytes of the file read so far, and its size.
  virtual void Progress(qint64 done, qint64 total) {
    (void)done;
    (void)total;
  }
  // After a whole parse: the file declares the single-byte encoding declared, while its bytes
  // are UTF-8 text with letters beyond ASCII (each such letter was read as two or three).
  virtual void Utf8UnderSingleByte(const QString& declared) { (void)declared; }
};

// ParseXmlDocument without keeping the document: the same parser options and limits, the
// nodes handed to sink as they are made. True for a well-formed file and for one whose parse
// the sink halted; false, with error as ParseXmlDocument gives it, for a file that is no XML
// (the sink may have had part of it by then). A missing or unreadable file, one beyond the
// limits or out of memory throw TKavrelError; so does, after the parse, what the sink threw.
bool StreamXmlDocument(const QString& file, IXmlNodeSink& sink, TXmlDiagnostic* error,
                       const TXmlParseLimits& limits = {});

// The "XML Load" step. tree may be null. The log, tables, summary, findings and tree are
// cleared first. Failed (Croatian reason) for a missing or unreadable file, one that is no
// XML ("Datoteka nije ispravan XML (redak 12): ...") and one whose root is not ObrazacOPZ;
// the tables and the tree are then empty, whatever the walk had taken before the fault.
// Stopped when STOP ended the walk (the rest of the file is not read). Values refused or read
// differently are in core.LoadFindings ("redak 23"). The summary is the caller's to fill.
kavrel::StepResult LoadXmlReport(TKavrelCore& core, const QString& file, ITreeSink* tree);
void WalkXmlDocument(TKavrelCore& core, ITreeSink* tree, xmlDoc* doc);
// Stores the text of the field element field into the current row of the catalogue's table
// slotIndex. The value is read without the white space around it, and a date without its
// time zone (2024-02-09+01:00 is 2024-02-09). line: where the element stands (0 when
// unknown). written: for a text around an entity reference, the text as written (named).
void StoreFieldValue(TKavrelCore& core, int slotIndex, const QString& field, const QString& text,
                     int line = 0, const QString* written = nullptr);
void LeaveElement(TKavrelCore& core, const QString& name, int depth);
void LogLoadedRowCounts(TKavrelCore& core);
void LogXmlError(TKavrelCore& core, int line, int column, const QString& message);
// The load's bounds (nodes, rows, text), with a text too long refused instead of cut, over
// a file that a reader without them reads next (`kavrel validate`). Empty when the file is
// within them, or is no XML at all (that reader names the fault); else why not, in Croatian.
QString XmlFileBeyondBounds(const QString& file);
// line with every quoted value ('...' or "...") longer than max characters cut to max, the
// last of them "…": a message that echoes a value never echoes a long one.
QString CutQuotedValues(const QString& line, int max = 80);
// The "Validate" command: a validating parse (the document's own DTD, network off);
// every error goes to the run log through LogXmlError. Returns the number of errors.
int ValidateXmlFile(TKavrelCore& core, const QString& file);
