// What the bytes of an XML file show before libxml2 decodes them: the encoding its
// declaration names, and whether the bytes are UTF-8 text with letters beyond ASCII. A file
// saved as UTF-8 that declares ISO-8859-2 parses without a complaint, every č read as two
// letters; this is how the load tells.
#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace kavrel {

class TXmlInputScan {
 public:
  // The next bytes of the file, in order.
  void Feed(const char* data, qint64 size);
  // The encoding the XML declaration names; empty when it names none.
  QString Declared() const;
  // The declared encoding when it is one of a byte a letter while the bytes are UTF-8 text
  // with at least one letter of two bytes or more; empty otherwise.
  QString Utf8UnderSingleByte() const;

 private:
  QByteArray head_;  // the first bytes, up to the end of the XML declaration
  bool headDone_ = false;
  int pending_ = 0;       // continuation bytes the open UTF-8 sequence still expects
  qint64 multiByte_ = 0;  // whole UTF-8 sequences of two bytes or more
  bool notUtf8_ = false;
};

}  // namespace kavrel
