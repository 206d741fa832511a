// One streaming parse of an outside XML file with libxml2's SAX2 interface: the file is fed
// in pieces, and only what the handler keeps stays in memory - a base64 attachment of many
// megabytes passes through as text no one keeps. Safe for hostile files: no network, no DTD
// at all (a document that declares one is refused, so no entity of its own is ever defined
// or expanded), libxml2's own bounds on depth and names, and bounds of ours on file size and
// element count. Thread-safe: every parse has its own context (xmlInitParser() first).
#pragma once

#include <QString>
#include <QtGlobal>

namespace kavrel::einv {

struct TSaxLimits {
  qint64 MaxFileBytes = 1024ll * 1024 * 1024;  // an invoice with a large attachment fits
  qint64 MaxElements = 5'000'000;
  int MaxKeptText = 4096;  // bytes kept of one element's text
};

// What the parse hands on. Names are the local names, UTF-8; the namespace is given apart.
class TSaxHandler {
 public:
  virtual ~TSaxHandler() = default;
  // attrs: libxml2's five pointers an attribute (local name, prefix, URI, value, value end).
  virtual void Start(const char* local, const char* uri, const unsigned char** attrs, int attrCount,
                     int line) = 0;
  virtual void End() = 0;
  virtual void Text(const char* text, int len) = 0;
  // Asked after each Start: true ends the parse there (a file that is no e-invoice).
  bool Halt = false;
};

enum class TSaxOutcome {
  Done,        // well-formed, read to its end
  Halted,      // the handler ended it
  NotXml,      // the file does not start like XML (a PDF, a signature)
  Broken,      // not well-formed, or refused (DTD, limits): Error and Line say why
  Unreadable,  // the file could not be opened or read: Error says why
};

struct TSaxResult {
  TSaxOutcome Outcome = TSaxOutcome::Done;
  QString Error;
  int Line = 0;
};

TSaxResult ParseXmlFileSax(const QString& path, TSaxHandler& handler,
                           const TSaxLimits& limits = {});
TSaxResult ParseXmlBytesSax(const QByteArray& bytes, TSaxHandler& handler,
                            const TSaxLimits& limits = {});

// The attribute called local of a Start's attrs, or empty.
QString SaxAttribute(const unsigned char** attrs, int count, const char* local);

}  // namespace kavrel::einv
