// One part of an .xlsx package, streamed out of the zip through libxml2's reader, and the
// size budget all parts of one read share.
//
// Safety: the bytes are counted as they are decompressed, so a zip bomb stops at the size
// limits; the parser never touches the network, never loads a DTD and never substitutes
// entities, and a part that declares a DOCTYPE or an entity reference is refused.
#pragma once

#include <libxml/xmlreader.h>
#include <zip.h>

#include <QString>

#include "excel/wb_io.h"
#include "util/xmlattrbound.h"

namespace kavrel::xlsx {

// Bytes decompressed so far by all parts of one read, against the read's limits.
struct TReadBudget {
  qint64 total = 0;
  const TWorkbookReadLimits* limits = nullptr;
};

class TPart {
 public:
  TPart(zip_t* z, zip_int64_t index, QString name, TReadBudget& budget);
  ~TPart();
  TPart(const TPart&) = delete;
  TPart& operator=(const TPart&) = delete;

  bool Ok() const { return error_.isEmpty(); }
  const QString& Error() const { return error_; }

  enum Event { StartElement, EndElement, Text, End, Failed };

  // The next event; element names are local names (prefixes dropped). Running out of
  // memory inside libxml2 comes back here as std::bad_alloc.
  Event Next();

  // Attributes of the current element by local name (valid until the next Next()).
  template <typename F>
  void Attributes(F&& f) {
    if (xmlTextReaderMoveToFirstAttribute(reader_) != 1) return;
    do {
      const char* n = reinterpret_cast<const char*>(xmlTextReaderConstLocalName(reader_));
      const char* v = reinterpret_cast<const char*>(xmlTextReaderConstValue(reader_));
      if (n && v) f(n, v);
    } while (xmlTextReaderMoveToNextAttribute(reader_) == 1);
    xmlTextReaderMoveToElement(reader_);
  }

  void Fail(const QString& why);

  const char* name = "";
  const char* text = "";
  bool empty = false;

 private:
  // libxml2 is C: nothing may be thrown through it, so the callbacks catch what they raise.
  static int ReadCb(void* ctx, char* buf, int len) noexcept;
  static int Read(TPart* self, char* buf, int len);
  static int CloseCb(void*) { return 0; }
  // libxml2 compares every attribute of an element with every one before it: a part with
  // one element of 100,000 attributes would take minutes. Refused on the bytes first.
  TXmlAttributeBound attributes_;
  static void ErrorCb(void* arg, const char* msg, xmlParserSeverities severity,
                      xmlTextReaderLocatorPtr loc) noexcept;
  static void OnError(TPart* self, const char* msg, xmlParserSeverities severity,
                      xmlTextReaderLocatorPtr loc);

  QString name_;
  TReadBudget& budget_;
  zip_file_t* file_ = nullptr;
  xmlTextReaderPtr reader_ = nullptr;
  qint64 read_ = 0;
  QString error_;
  bool outOfMemory_ = false;
};

}  // namespace kavrel::xlsx
