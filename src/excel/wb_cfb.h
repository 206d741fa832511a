// The compound file (OLE2) an Excel 97-2003 workbook is stored in: its sectors, FAT and
// directory walked by the format's rules, every offset checked against the file. freexl
// trusts the directory's name lengths and reads past its buffer on a crafted one, so a file
// is checked here before freexl sees it; the BIFF walker takes the workbook's stream from it.
#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <algorithm>
#include <vector>

namespace kavrel::cfb {

constexpr quint32 kEndOfChain = 0xFFFFFFFE;

inline quint32 Le32(const QByteArray& b, qint64 at) {
  const auto* p = reinterpret_cast<const unsigned char*>(b.constData()) + at;
  return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}
inline unsigned Le16(const QByteArray& b, qint64 at) {
  const auto* p = reinterpret_cast<const unsigned char*>(b.constData()) + at;
  return unsigned(p[0]) | unsigned(p[1]) << 8;
}

class TCompoundFile {
 public:
  explicit TCompoundFile(const QByteArray& f) : f_(f) {}

  // The stream of that name (the first of the names found), or false with why.
  bool Stream(const char* const* names, QByteArray* out, QString* why) {
    if (f_.size() < 512) return Fail(why, "its header is incomplete");
    const unsigned shift = Le16(f_, 0x1E);
    if (shift != 9 && shift != 12) return Fail(why, "its sector size is not one Excel writes");
    size_ = qint64(1) << shift;
    sectors_ = f_.size() / size_ - 1;
    if (!ReadFat()) return Fail(why, "its sector table is broken");
    QByteArray dir;
    if (!Chain(Le32(f_, 0x30), -1, fat_, &dir)) return Fail(why, "its directory is broken");
    qint64 rootStart = -1, rootSize = 0;
    qint64 found = -1;
    int foundRank = 0;
    for (qint64 e = 0; e + 128 <= dir.size(); e += 128) {
      const unsigned nameBytes = Le16(dir, e + 0x40);
      const int type = static_cast<unsigned char>(dir[e + 0x42]);
      if (nameBytes > 64) return Fail(why, "a directory entry is broken");
      if (type == 5 && rootStart < 0) {
        rootStart = Le32(dir, e + 0x74);
        rootSize = Le32(dir, e + 0x78);
      }
      if (type != 2 || nameBytes < 2) continue;
      QString name;
      for (qint64 i = 0; i + 2 < qint64(nameBytes); i += 2)
        name += QChar(char16_t(Le16(dir, e + i)));
      for (int rank = 1; names[rank - 1]; ++rank)
        if (name.compare(QLatin1String(names[rank - 1]), Qt::CaseInsensitive) == 0 &&
            (found < 0 || rank < foundRank)) {
          found = e;
          foundRank = rank;
        }
    }
    if (found < 0) return Fail(why, "it holds no workbook stream");
    const quint32 start = Le32(dir, found + 0x74);
    const qint64 length = Le32(dir, found + 0x78);
    if (length > f_.size()) return Fail(why, "its workbook stream is longer than the file");
    if (length >= qint64(Le32(f_, 0x38)) || length == 0) {
      if (!Chain(start, length, fat_, out)) return Fail(why, "its workbook stream is broken");
      return true;
    }
    // A small stream lives in the mini stream: 64-byte sectors inside the root's stream.
    QByteArray miniFatBytes, mini;
    if (rootStart < 0 || rootSize > f_.size() || !Chain(Le32(f_, 0x3C), -1, fat_, &miniFatBytes) ||
        !Chain(static_cast<quint32>(rootStart), rootSize, fat_, &mini))
      return Fail(why, "its mini stream is broken");
    std::vector<quint32> miniFat;
    for (qint64 i = 0; i + 4 <= miniFatBytes.size(); i += 4)
      miniFat.push_back(Le32(miniFatBytes, i));
    std::vector<bool> seen(miniFat.size(), false);
    out->clear();
    for (quint32 s = start; out->size() < length; s = miniFat[s]) {
      if (s >= miniFat.size() || seen[s] || (qint64(s) + 1) * 64 > mini.size())
        return Fail(why, "its workbook stream is broken");
      seen[s] = true;
      out->append(mini.constData() + qint64(s) * 64, 64);
    }
    out->truncate(length);
    return true;
  }

  // Whether the directory holds together (sector size, the FAT from the DIFAT, the
  // directory's chain, every entry's name within its field); empty when sound.
  QString DirectoryProblem() {
    if (f_.size() < 512) return QStringLiteral("its header is incomplete");
    const unsigned shift = Le16(f_, 0x1E);
    if (shift != 9 && shift != 12) return QStringLiteral("its sector size is not one Excel writes");
    size_ = qint64(1) << shift;
    sectors_ = f_.size() / size_ - 1;
    if (!ReadFat()) return QStringLiteral("its sector table is broken");
    if (Le32(f_, 0x30) == kEndOfChain) return QStringLiteral("it has no directory");
    QByteArray dir;
    if (!Chain(Le32(f_, 0x30), -1, fat_, &dir)) return QStringLiteral("its directory is broken");
    for (qint64 e = 0; e + 128 <= dir.size(); e += 128)
      if (Le16(dir, e + 0x40) > 64) return QStringLiteral("a directory entry is broken");
    return QString();
  }

 private:
  static bool Fail(QString* why, const char* text) {
    *why = QString::fromLatin1(text);
    return false;
  }

  bool InFile(quint32 s) const { return s < kEndOfChain - 1 && qint64(s) < sectors_; }
  qint64 Offset(quint32 s) const { return (qint64(s) + 1) * size_; }

  bool ReadFat() {
    std::vector<quint32> fatSectors;
    for (int i = 0; i < 109; ++i) {
      const quint32 s = Le32(f_, 0x4C + 4 * i);
      if (s != 0xFFFFFFFF) fatSectors.push_back(s);
    }
    quint32 difat = Le32(f_, 0x44);
    for (qint64 steps = 0; difat != kEndOfChain && difat != 0xFFFFFFFF; ++steps) {
      if (!InFile(difat) || steps > sectors_) return false;
      for (qint64 i = 0; i + 4 < size_; i += 4) {
        const quint32 s = Le32(f_, Offset(difat) + i);
        if (s != 0xFFFFFFFF) fatSectors.push_back(s);
      }
      difat = Le32(f_, Offset(difat) + size_ - 4);
    }
    for (const quint32 s : fatSectors) {
      if (!InFile(s)) return false;
      if (qint64(fat_.size()) > sectors_) break;
      for (qint64 i = 0; i < size_; i += 4) fat_.push_back(Le32(f_, Offset(s) + i));
    }
    return true;
  }

  // The sectors of a chain, length bytes of them (-1: to the chain's end).
  bool Chain(quint32 s, qint64 length, const std::vector<quint32>& fat, QByteArray* out) const {
    out->clear();
    std::vector<bool> seen(static_cast<size_t>(std::max<qint64>(sectors_, 0)), false);
    while (length < 0 ? s != kEndOfChain : out->size() < length) {
      if (!InFile(s) || s >= fat.size() || seen[s]) return false;
      seen[s] = true;
      out->append(f_.constData() + Offset(s), size_);
      s = fat[s];
    }
    if (length >= 0) out->truncate(length);
    return true;
  }

  const QByteArray& f_;
  qint64 size_ = 512;
  qint64 sectors_ = 0;
  std::vector<quint32> fat_;
};

}  // namespace kavrel::cfb
