/*
 * Checks raw bytes chunk by chunk, keeping the head for the declaration and a running UTF-8 state,
 * then weighs one against the other; the verdict covers just the bytes fed so far.
 */
#include "xml/xmlinput.h"

#include <QRegularExpression>
#include <algorithm>

namespace kavrel {

void TXmlInputScan::Feed(const char* data, qint64 size) {
  if (!headDone_) {
    head_.append(data, static_cast<qsizetype>(std::min<qint64>(size, 512 - head_.size())));
    headDone_ = head_.size() >= 512 || head_.contains("?>");
  }
  for (qint64 i = 0; i < size && !notUtf8_; ++i) {
    const auto b = static_cast<unsigned char>(data[i]);
    // The count outlives the call, so a sequence split between chunks still counts once: C4 ending
    // one chunk and 8D opening the next make one multi-byte letter.
    if (pending_ > 0) {
      if ((b & 0xC0) != 0x80)
        notUtf8_ = true;
      else if (--pending_ == 0)
        ++multiByte_;
    } else if (b >= 0x80) {
      // Leading bytes from C2 (C0 and C1 would make overlong forms) up to F4.
      if (b >= 0xC2 && b <= 0xDF)
        pending_ = 1;
      else if (b >= 0xE0 && b <= 0xEF)
        pending_ = 2;
      else if (b >= 0xF0 && b <= 0xF4)
        pending_ = 3;
      else
        notUtf8_ = true;
    }
  }
}

QString TXmlInputScan::Declared() const {
  static const QRegularExpression re(
      QStringLiteral("^<\\?xml[^>]*?\\sencoding\\s*=\\s*[\"']([A-Za-z0-9._:-]+)[\"']"));
  const QRegularExpressionMatch m = re.match(QString::fromLatin1(head_));
  return m.hasMatch() ? m.captured(1) : QString();
}

QString TXmlInputScan::Utf8UnderSingleByte() const {
  // A sequence left open at the end is not whole UTF-8, and pure ASCII reads the same under these
  // encodings, so neither is reported.
  if (notUtf8_ || pending_ != 0 || multiByte_ == 0) return QString();
  const QString declared = Declared();
  static const QRegularExpression singleByte(
      QStringLiteral("^(ISO[-_]?8859[-_]?\\d+|LATIN-?\\d|L\\d|(WINDOWS|CP)-?125\\d|CP-?852|"
                     "IBM-?852|US-ASCII|ASCII)$"),
      QRegularExpression::CaseInsensitiveOption);
  return singleByte.match(declared).hasMatch() ? declared : QString();
}

}  // namespace kavrel
