/*
 * Reads and writes dBase tables together with their memo files, in memory and on disk. ReadFile
 * loads the table and the memo file beside it and passes both to Read, which checks header, field
 * descriptors and records in that order, each check relying on the ones before. In the other
 * direction WriteDbfFiles lets BuildDbf lay out both files as byte arrays and then writes them
 * through temporary files. Field values stay bytes throughout; no code page is applied to them
 * here. A record links to its memo text by a block number written as ten characters of text.
 */
#include "xml/dbf/dbf.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include "util/fw_files.h"

namespace {

constexpr int kHeaderSize = 32;
constexpr int kDescriptorSize = 32;
constexpr int kMemoBlock = 512;
constexpr int kMemoIndexLength = 10;
constexpr char kFieldEnd = 0x0D;
constexpr char kMemoEnd = 0x1A;
constexpr unsigned char kVersionPlain = 0x03;
constexpr unsigned char kVersionMemo = 0x83;

// The cast keeps bytes from 0x80 up from turning negative where char is signed. None of these
// helpers checks its range, so callers must know that the bytes exist.
unsigned U8(const QByteArray& b, qsizetype at) { return static_cast<unsigned char>(b[at]); }
// Numbers are stored low byte first: 0x61 0x00 reads as 97.
unsigned U16(const QByteArray& b, qsizetype at) { return U8(b, at) | (U8(b, at + 1) << 8); }
quint32 U32(const QByteArray& b, qsizetype at) {
  return U8(b, at) | (U8(b, at + 1) << 8) | (U8(b, at + 2) << 16) | (quint32(U8(b, at + 3)) << 24);
}
void PutU16(QByteArray& b, qsizetype at, unsigned v) {
  b[at] = char(v & 0xFF);
  b[at + 1] = char((v >> 8) & 0xFF);
}
void PutU32(QByteArray& b, qsizetype at, quint32 v) {
  for (int i = 0; i < 4; ++i) b[at + i] = char((v >> (8 * i)) & 0xFF);
}

bool Fail(QString* error, const QString& text) {
  if (error) *error = text;
  return false;
}

// Only the right end is trimmed, so leading blanks, as in a right-aligned number, stay in the
// value.
QByteArray TrimPadding(const QByteArray& v) {
  qsizetype e = v.size();
  while (e > 0 && (v[e - 1] == ' ' || v[e - 1] == '\0')) --e;
  return v.left(e);
}

}  // namespace

bool TDbfTable::Read(const QByteArray& dbf, const QByteArray* dbt, QString* error,
                     const QString& name, const QString& memoName) {
  // The table is emptied first and filled only at the very end, so after a failed read it holds no
  // fields and no records instead of part of a file.
  version_ = 0;
  fields_.clear();
  records_.clear();
  // The smallest header is the 32 fixed bytes plus the field terminator, and the fixed offsets
  // read below depend on this check.
  if (dbf.size() < kHeaderSize + 1)
    return Fail(error, QStringLiteral("%1: zaglavlje tablice je nepotpuno (%2 bajtova)")
                           .arg(name)
                           .arg(dbf.size()));
  const unsigned version = U8(dbf, 0);
  if (version != kVersionPlain && version != kVersionMemo)
    return Fail(error, QStringLiteral("%1: nepoznata vrsta dBase tablice (0x%2)")
                           .arg(name)
                           .arg(version, 2, 16, QChar('0')));
  const qint64 recordCount = U32(dbf, 4);
  const int headerLength = static_cast<int>(U16(dbf, 8));
  const int recordLength = static_cast<int>(U16(dbf, 10));
  if (headerLength < kHeaderSize + 1 || headerLength > dbf.size())
    return Fail(error, QStringLiteral("%1: zaglavlje tablice je nepotpuno (duljina zaglavlja %2, "
                                      "datoteka %3 bajtova)")
                           .arg(name)
                           .arg(headerLength)
                           .arg(dbf.size()));

  // Field descriptors run from byte 32 to the 0x0D terminator, all inside the header.
  std::vector<TDbfField> fields;
  // Byte 0 of a record is the deletion flag, so the first field starts at 1. Fields of 20 and 10
  // bytes get offsets 1 and 21 and end at 31, the record length the header must state.
  int offset = 1;
  qsizetype at = kHeaderSize;
  for (;;) {
    if (at >= headerLength)
      return Fail(error,
                  QStringLiteral("%1: opis polja nema završnu oznaku unutar zaglavlja").arg(name));
    // Tested before the room for a full descriptor, because the terminator is one byte and
    // normally the last of the header.
    if (dbf[at] == kFieldEnd) break;
    if (at + kDescriptorSize > headerLength)
      return Fail(
          error,
          QStringLiteral("%1: opis polja %2 izlazi iz zaglavlja").arg(name).arg(fields.size() + 1));
    TDbfField f;
    // The name slot has 11 bytes; whatever follows the first NUL is not part of the name.
    const QByteArray rawName = dbf.mid(at, 11);
    const qsizetype nul = rawName.indexOf('\0');
    f.Name = QString::fromLatin1(nul >= 0 ? rawName.left(nul) : rawName).trimmed();
    f.Type = dbf[at + 11];
    f.Length = static_cast<int>(U8(dbf, at + 16));
    f.Decimals = static_cast<int>(U8(dbf, at + 17));
    f.Offset = offset;
    if (f.Length == 0)
      return Fail(error, QStringLiteral("%1: polje %2 ima duljinu 0").arg(name, f.Name));
    if (f.Type == 'M' && f.Length != kMemoIndexLength)
      return Fail(error, QStringLiteral("%1: polje zapisa %2 ima duljinu %3 umjesto %4")
                             .arg(name, f.Name)
                             .arg(f.Length)
                             .arg(kMemoIndexLength));
    offset += f.Length;
    fields.push_back(f);
    at += kDescriptorSize;
  }
  if (fields.empty())
    return Fail(error, QStringLiteral("%1: tablica nema nijedno polje").arg(name));
  // Every field offset is used to cut records, so the two lengths must agree exactly. As there is
  // at least one field of non-zero length, this also makes recordLength at least 2, which the
  // division below needs.
  if (offset != recordLength)
    return Fail(error,
                QStringLiteral("%1: duljina zapisa u zaglavlju (%2) ne odgovara poljima (%3)")
                    .arg(name)
                    .arg(recordLength)
                    .arg(offset));

  bool hasMemo = false;
  for (const TDbfField& f : fields) hasMemo = hasMemo || f.Type == 'M';
  if (hasMemo && !dbt)
    return Fail(error,
                QStringLiteral("%1: nedostaje datoteka %2 s tekstovima polja").arg(name, memoName));

  // The header promises recordCount records; every one of them must be there in full.
  const qint64 available = (dbf.size() - headerLength) / recordLength;
  // Checked before reserve, so a wrong count in the header cannot ask for more memory than the
  // file's size justifies. Bytes after the last promised record are ignored.
  if (recordCount > available)
    return Fail(error, QStringLiteral("%1: zapis %2 nedostaje ili je nepotpun (zaglavlje navodi %3 "
                                      "zapisa)")
                           .arg(name)
                           .arg(available + 1)
                           .arg(recordCount));

  // A partly filled last block counts as a block: 1100 bytes give 3.
  const qint64 memoBlocks = dbt ? dbt->size() / kMemoBlock + (dbt->size() % kMemoBlock ? 1 : 0) : 0;
  // Accepts digits with blanks on either side and also an entirely blank index, but no blanks
  // between digits.
  static const QRegularExpression blockRe(QStringLiteral("^ *[0-9]* *$"));
  std::vector<TDbfRecord> records;
  records.reserve(static_cast<size_t>(recordCount));
  for (qint64 r = 0; r < recordCount; ++r) {
    const qsizetype base = headerLength + r * recordLength;
    const char flag = dbf[base];
    if (flag != ' ' && flag != '*')
      return Fail(
          error, QStringLiteral("%1: zapis %2 nema ispravnu oznaku brisanja").arg(name).arg(r + 1));
    TDbfRecord rec;
    // Deleted records are kept with their mark, so record positions match the file; leaving them
    // out is up to the caller.
    rec.Deleted = flag == '*';
    rec.Values.reserve(fields.size());
    for (const TDbfField& f : fields) {
      const QByteArray raw = dbf.mid(base + f.Offset, f.Length);
      if (f.Type != 'M') {
        rec.Values.push_back(TrimPadding(raw));
        continue;
      }
      // Some indexes may be padded with NUL instead of blanks; both are treated alike from here
      // on.
      const QString index = QString::fromLatin1(raw).replace(QChar('\0'), QChar(' '));
      if (!blockRe.match(index).hasMatch())
        return Fail(error, QStringLiteral("%1: zapis %2, polje %3: neispravan broj bloka \"%4\"")
                               .arg(name)
                               .arg(r + 1)
                               .arg(f.Name, index.trimmed()));
      // The field is exactly 10 characters wide, so the number always fits in 64 bits.
      const qint64 block = index.trimmed().isEmpty() ? 0 : index.trimmed().toLongLong();
      // Block 0 is the memo file's own header, so 0, like a blank index, stands for no text. An
      // empty value is still added to keep Values aligned with fields_.
      if (block == 0) {
        rec.Values.emplace_back();
        continue;
      }
      // Blocks are numbered from 0, so a file of 2 blocks has only block 1 for texts. A memo field
      // implies that dbt is not null, which was checked before the loop.
      if (block >= memoBlocks)
        return Fail(error, QStringLiteral("%1: zapis %2, polje %3: blok %4 je izvan datoteke %5 "
                                          "(%6 blokova)")
                               .arg(name)
                               .arg(r + 1)
                               .arg(f.Name)
                               .arg(block)
                               .arg(memoName)
                               .arg(memoBlocks));
      const qsizetype start = block * kMemoBlock;
      // The text runs to the first end mark and may span several blocks. Unlike other fields it is
      // not trimmed.
      const qsizetype end = dbt->indexOf(kMemoEnd, start);
      if (end < 0)
        return Fail(error,
                    QStringLiteral("%1: zapis %2, polje %3: tekst u bloku %4 datoteke %5 nema "
                                   "oznaku kraja")
                        .arg(name)
                        .arg(r + 1)
                        .arg(f.Name)
                        .arg(block)
                        .arg(memoName));
      rec.Values.push_back(dbt->mid(start, end - start));
    }
    records.push_back(std::move(rec));
  }
  version_ = static_cast<int>(version);
  fields_ = std::move(fields);
  records_ = std::move(records);
  return true;
}

// The memo extension follows the case of the table's: a.dbf gives a.dbt and A.DBF gives A.DBT. A
// mixed-case extension or none at all gives .DBT.
QString MemoFilePath(const QString& dbfPath) {
  const QFileInfo fi(dbfPath);
  const QString suffix = fi.suffix();
  const bool lower = !suffix.isEmpty() && suffix == suffix.toLower();
  const QString base =
      suffix.isEmpty() ? dbfPath : dbfPath.left(dbfPath.size() - suffix.size() - 1);
  return base + (lower ? QStringLiteral(".dbt") : QStringLiteral(".DBT"));
}

bool TDbfTable::ReadFile(const QString& path, QString* error) {
  QFile f(path);
  if (!f.exists()) return Fail(error, QStringLiteral("Datoteka %1 ne postoji").arg(path));
  if (!f.open(QIODevice::ReadOnly))
    return Fail(error, QStringLiteral("Ne mogu čitati datoteku %1: %2").arg(path, f.errorString()));
  const QByteArray dbf = f.readAll();
  f.close();
  const QString memoPath = MemoFilePath(path);
  QByteArray dbt;
  // A missing memo file is no error yet; Read complains only if the table has a memo field. One
  // that exists but cannot be opened fails at once.
  bool haveDbt = false;
  QFile m(memoPath);
  if (m.exists()) {
    if (!m.open(QIODevice::ReadOnly))
      return Fail(error,
                  QStringLiteral("Ne mogu čitati datoteku %1: %2").arg(memoPath, m.errorString()));
    dbt = m.readAll();
    haveDbt = true;
  }
  return Read(dbf, haveDbt ? &dbt : nullptr, error, path, memoPath);
}

// The result also indexes a record's Values, which Read fills in field order. If names repeat, the
// first one wins; -1 means there is no such field.
int TDbfTable::FieldIndex(const QString& name) const {
  for (size_t i = 0; i < fields_.size(); ++i)
    if (fields_[i].Name.compare(name, Qt::CaseInsensitive) == 0) return static_cast<int>(i);
  return -1;
}

// Builds both files completely before touching dbf or dbt, so on failure the caller's arrays are
// unchanged. Values must already be in the table's code page, and their lengths count in bytes.
bool BuildDbf(const std::vector<TDbfFieldDef>& fields,
              const std::vector<std::vector<QByteArray>>& rows, QByteArray* dbf, QByteArray* dbt,
              QString* error, const QDate& stamp) {
  static const QRegularExpression nameRe(QStringLiteral("^[A-Z0-9_]{1,10}$"));
  if (fields.empty()) return Fail(error, QStringLiteral("Tablica mora imati barem jedno polje"));
  // Starts at 1 for the deletion flag, as the offsets in Read do.
  int recordLength = 1;
  bool hasMemo = false;
  for (const TDbfFieldDef& f : fields) {
    if (!nameRe.match(f.Name).hasMatch())
      return Fail(error, QStringLiteral("Neispravan naziv polja \"%1\"").arg(f.Name));
    if (f.Type == 'C') {
      if (f.Length < 1 || f.Length > 254)
        return Fail(error,
                    QStringLiteral("Polje %1: neispravna duljina %2").arg(f.Name).arg(f.Length));
    } else if (f.Type == 'M') {
      if (f.Length != kMemoIndexLength)
        return Fail(
            error,
            QStringLiteral("Polje %1: duljina mora biti %2").arg(f.Name).arg(kMemoIndexLength));
      hasMemo = true;
    } else {
      return Fail(
          error, QStringLiteral("Polje %1: vrsta %2 nije podržana").arg(f.Name).arg(QChar(f.Type)));
    }
    recordLength += f.Length;
  }
  // The last 1 is the terminator byte: two fields give 32 + 64 + 1 = 97.
  const int headerLength = kHeaderSize + kDescriptorSize * static_cast<int>(fields.size()) + 1;
  // Both lengths go into 16-bit header slots and would be cut off silently beyond that.
  if (recordLength > 0xFFFF || headerLength > 0xFFFF)
    return Fail(error, QStringLiteral("Tablica ima previše polja"));

  QByteArray head(headerLength, '\0');
  head[0] = char(hasMemo ? kVersionMemo : kVersionPlain);
  // The year is one byte counted from 1900, so 2024 is stored as 124; years outside 1900 to 2155
  // are clamped to the nearest end.
  head[1] = char(qBound(0, stamp.year() - 1900, 255));
  head[2] = char(stamp.month());
  head[3] = char(stamp.day());
  PutU32(head, 4, static_cast<quint32>(rows.size()));
  PutU16(head, 8, static_cast<unsigned>(headerLength));
  PutU16(head, 10, static_cast<unsigned>(recordLength));
  for (size_t i = 0; i < fields.size(); ++i) {
    const qsizetype at = kHeaderSize + kDescriptorSize * static_cast<qsizetype>(i);
    const QByteArray n = fields[i].Name.toLatin1();
    // The header was filled with NUL, so a name shorter than its 11-byte slot is already
    // terminated the way Read expects.
    for (qsizetype k = 0; k < n.size(); ++k) head[at + k] = n[k];
    head[at + 11] = fields[i].Type;
    head[at + 16] = char(fields[i].Length);
  }
  head[headerLength - 1] = kFieldEnd;

  // Block 0 of the memo file is its header: the next free block, then the version byte.
  QByteArray memo(kMemoBlock, '\0');
  QByteArray body;
  // The extra byte is for the end marker added after the last record.
  body.reserve(static_cast<qsizetype>(rows.size()) * recordLength + 1);
  for (size_t r = 0; r < rows.size(); ++r) {
    const std::vector<QByteArray>& row = rows[r];
    if (row.size() != fields.size())
      return Fail(error, QStringLiteral("Zapis %1 ima %2 vrijednosti umjesto %3")
                             .arg(r + 1)
                             .arg(row.size())
                             .arg(fields.size()));
    body += ' ';
    for (size_t i = 0; i < fields.size(); ++i) {
      const TDbfFieldDef& f = fields[i];
      const QByteArray& v = row[i];
      if (f.Type == 'C') {
        // A value that is too long is refused, not cut, so no data is lost unnoticed.
        if (v.size() > f.Length)
          return Fail(error, QStringLiteral("Zapis %1, polje %2: vrijednost je dulja od %3 znakova")
                                 .arg(r + 1)
                                 .arg(f.Name)
                                 .arg(f.Length));
        body += v;
        // Read strips this padding again, and with it any blanks that stood at the end of the
        // value itself.
        body += QByteArray(f.Length - v.size(), ' ');
        continue;
      }
      // Read ends a memo text at the first 0x1A, so one inside the text would cut it short.
      if (v.contains(kMemoEnd))
        return Fail(
            error,
            QStringLiteral("Zapis %1, polje %2: tekst sadrži znak 0x1A").arg(r + 1).arg(f.Name));
      // An empty text takes no block; its blank index reads back as an empty value.
      if (v.isEmpty()) {
        body += QByteArray(kMemoIndexLength, ' ');
        continue;
      }
      // memo is a whole number of blocks at this point, so the text about to be appended starts
      // exactly at this block; the first one gets block 1.
      const qint64 block = memo.size() / kMemoBlock;
      body += QByteArray::number(block).rightJustified(kMemoIndexLength, ' ');
      memo += v;
      memo += kMemoEnd;
      memo += kMemoEnd;
      // Fills up to the next block boundary; the outer modulo gives 0 when the text already ends
      // on one. A first text of 600 bytes makes memo 512 + 602 = 1114 bytes, the padding is 422,
      // and the next text starts at block 3.
      const qsizetype pad = (kMemoBlock - memo.size() % kMemoBlock) % kMemoBlock;
      memo += QByteArray(pad, '\0');
    }
  }
  body += kMemoEnd;  // end-of-file marker of the table
  // Known only now that all texts are in: the first block after the last one used.
  PutU32(memo, 0, static_cast<quint32>(memo.size() / kMemoBlock));
  memo[16] = 0x03;

  *dbf = head + body;
  // With a memo field dbt holds at least the header block, even if every text is empty, because
  // Read demands the file as soon as such a field exists. An empty array therefore means that the
  // table has no memo field.
  if (dbt) *dbt = hasMemo ? memo : QByteArray();
  return true;
}

bool WriteDbfFiles(const QString& path, const std::vector<TDbfFieldDef>& fields,
                   const std::vector<std::vector<QByteArray>>& rows, QString* error) {
  QByteArray dbf, dbt;
  if (!BuildDbf(fields, rows, &dbf, &dbt, error)) return false;
  // Relies on BuildDbf leaving dbt empty exactly when no memo field exists.
  const bool hasMemo = !dbt.isEmpty();
  const QString memoPath = MemoFilePath(path);
  // Both files go to temporaries first; only when both are complete are they renamed over
  // the targets, memo first, so the table never points at a memo file it did not write.
  auto writeTemp = [error](const QString& target, const QByteArray& data, QString* tmp) {
    *tmp = TempNameBeside(target);
    QFile f(*tmp);
    // A short write counts as failure, and flush brings out errors that buffering would otherwise
    // hide until close.
    if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size() || !f.flush()) {
      // Copied before close, which can clear the error text.
      const QString why = f.errorString();
      f.close();
      QFile::remove(*tmp);
      return Fail(error, QStringLiteral("Ne mogu pisati datoteku %1: %2").arg(target, why));
    }
    f.close();
    return true;
  };
  QString tmpDbf, tmpDbt;
  if (!writeTemp(path, dbf, &tmpDbf)) return false;
  // If the memo file cannot be prepared, the finished table temporary is removed too, and neither
  // target has been touched yet.
  if (hasMemo && !writeTemp(memoPath, dbt, &tmpDbt)) {
    QFile::remove(tmpDbf);
    return false;
  }
  if (hasMemo && !CommitTempFile(tmpDbt, memoPath, error)) {
    QFile::remove(tmpDbf);
    return false;
  }
  return CommitTempFile(tmpDbf, path, error);
}
