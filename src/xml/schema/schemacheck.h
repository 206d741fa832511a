// The official OPZ-STAT-1 schema applied to a document, with every error traced back to
// what the user can find and mend: the customer (number and name), the invoice number,
// the field's Croatian caption and the value.
//
// The schema is read from the program folder (schema/ObrazacOPZ-v1-0.xsd and the files it
// includes and imports, resolved beside it); nothing is ever fetched from the network. A
// schema that cannot be read is itself one error finding, so a caller that refuses to
// write on errors never writes an unchecked file.
#pragma once

#include <QByteArray>
#include <QString>
#include <memory>

#include "util/finding.h"

namespace kavrel {

// The schema's path inside a program folder (appFolder ends with a separator).
QString SchemaFileIn(const QString& appFolder);

// Validates a document held in memory (as the writer would write it). Each finding has
// Customer ("kupac 3, Naziv"), Invoice (its number), Field (caption) and Value as the
// document holds it; Place stays empty (the document is no file the user has). A
// document that is not well-formed gives one finding with its line. One finding per
// element: libxml2 reports a bad value twice (facet, then type), the first one is kept.
// With remember, the document (shared, not copied) and its findings are kept until the next
// call, which gives them back without a second check when it is for the same text.
Findings CheckDocumentAgainstSchema(const QByteArray& xml, const QString& schemaFile,
                                    bool remember = false);

// CheckDocumentAgainstSchema on a document while it is being made, in a thread of its own,
// so that the check of a large report costs little time beyond its making. The maker hands
// each finished piece to Feed, in order; Finish waits for the check of the whole. The schema
// is read by the constructor (in the maker's thread); the thread runs only the parse and the
// validator. Destroyed before Finish (STOP, an error), the check is abandoned.
class SchemaCheckInBackground {
 public:
  explicit SchemaCheckInBackground(const QString& schemaFile);
  ~SchemaCheckInBackground();
  SchemaCheckInBackground(const SchemaCheckInBackground&) = delete;
  SchemaCheckInBackground& operator=(const SchemaCheckInBackground&) = delete;

  // The next piece of the document (copied).
  void Feed(const char* data, qsizetype size);
  // How much of the document has been fed.
  qsizetype Fed() const;
  // whole is the document the pieces make; what was not fed yet is fed here. remember as
  // for CheckDocumentAgainstSchema. Called once.
  Findings Finish(const QByteArray& whole, bool remember);

 private:
  struct State;
  std::unique_ptr<State> s_;
};

// Validates a file on disk (for `kavrel validate FILE.xml`): like the above, with Place
// "redak N" (the element's line). A missing or unreadable file is one finding.
Findings ValidateFileAgainstSchema(const QString& xmlFile, const QString& schemaFile);

}  // namespace kavrel
