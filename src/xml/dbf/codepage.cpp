/*
 * Runs a whole byte text through iconv in pieces of 4096 output bytes and collects the result,
 * which reaches the caller only if every byte was converted.
 */
#include "xml/dbf/codepage.h"

#include <iconv.h>

#include <cerrno>
#include <vector>

bool ConvertCodePage(const QByteArray& text, const char* from, const char* to, QByteArray* out,
                     QString* error) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    if (error)
      *error = QStringLiteral("Pretvorba iz %1 u %2 nije dostupna")
                   .arg(QString::fromLatin1(from), QString::fromLatin1(to));
    return false;
  }
  QByteArray result;
  std::vector<char> buffer(4096);
  // iconv's signature wants a non-const pointer; it advances the pointer but does not write to the
  // input.
  char* in = const_cast<char*>(text.constData());
  size_t inLeft = static_cast<size_t>(text.size());
  bool ok = true;
  while (inLeft > 0) {
    char* dst = buffer.data();
    size_t dstLeft = buffer.size();
    const size_t rc = iconv(cd, &in, &inLeft, &dst, &dstLeft);
    result.append(buffer.data(), static_cast<qsizetype>(buffer.size() - dstLeft));
    // E2BIG only means that the output buffer is full: its content has been collected, and the
    // next round goes on from the advanced input pointer with an empty buffer.
    if (rc != static_cast<size_t>(-1) || errno == E2BIG) continue;
    ok = false;
    if (error) {
      // iconv leaves the input pointer at the sequence it could not convert, so this is the number
      // of bytes converted before it, a zero-based offset.
      const qsizetype at = text.size() - static_cast<qsizetype>(inLeft);
      *error = errno == EINVAL ? QStringLiteral("Tekst završava nepotpunim znakom (%1, bajt %2)")
                                     .arg(QString::fromLatin1(from))
                                     .arg(at)
                               : QStringLiteral("Znak na bajtu %1 ne može se pretvoriti iz %2 u %3")
                                     .arg(at)
                                     .arg(QString::fromLatin1(from), QString::fromLatin1(to));
    }
    break;
  }
  if (ok) {
    // Flushes any shift state the target code page keeps.
    char* dst = buffer.data();
    size_t dstLeft = buffer.size();
    iconv(cd, nullptr, nullptr, &dst, &dstLeft);
    result.append(buffer.data(), static_cast<qsizetype>(buffer.size() - dstLeft));
  }
  iconv_close(cd);
  if (ok && out) *out = result;
  return ok;
}
