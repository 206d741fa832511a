// A small dBase III table reader and writer: character (C) fields and memo (M) fields kept
// in a .DBT file of 512-byte blocks. Enough for the XML template table, and strict about
// what it reads: a broken file gives one error text naming the place (header, record
// number, memo block) and never makes the reader look outside the bytes it was given.
#pragma once

#include <QByteArray>
#include <QDate>
#include <QString>
#include <vector>

struct TDbfField {
  QString Name;  // as stored, at most 10 characters
  char Type = 'C';
  int Length = 0;
  int Decimals = 0;
  int Offset = 0;  // within a record, after the deletion flag
};

struct TDbfRecord {
  bool Deleted = false;
  // Per field: character fields without their padding blanks, memo fields as the memo's
  // bytes up to its end marker, other types as stored.
  std::vector<QByteArray> Values;
};

class TDbfTable {
 public:
  // Reads a table from its bytes. dbt is the memo file's content, or null when there is
  // none; a table with memo fields then fails. name and memoName appear in error texts.
  bool Read(const QByteArray& dbf, const QByteArray* dbt, QString* error,
            const QString& name = QStringLiteral("DBF"),
            const QString& memoName = QStringLiteral("DBT"));
  // Reads path and, when the table has memo fields, the .DBT beside it.
  bool ReadFile(const QString& path, QString* error);

  int Version() const { return version_; }
  const std::vector<TDbfField>& Fields() const { return fields_; }
  const std::vector<TDbfRecord>& Records() const { return records_; }
  // Field names compare without regard to case, as dBase stores them upper case.
  int FieldIndex(const QString& name) const;

 private:
  int version_ = 0;
  std::vector<TDbfField> fields_;
  std::vector<TDbfRecord> records_;
};

struct TDbfFieldDef {
  QString Name;     // 1 to 10 characters: A-Z, 0-9, _
  char Type = 'C';  // 'C' (Length 1..254) or 'M' (Length 10)
  int Length = 0;
};

// Builds the table and its memo file in memory. Each row holds one value per field:
// character values at most Length bytes (padded with blanks), memo values any bytes but
// 0x1A (the end marker). False with error on anything the format cannot hold.
bool BuildDbf(const std::vector<TDbfFieldDef>& fields,
              const std::vector<std::vector<QByteArray>>& rows, QByteArray* dbf, QByteArray* dbt,
              QString* error, const QDate& stamp = QDate::currentDate());

// Writes path and, when there are memo fields, the .DBT beside it. Both files are built
// and written to temporary files first and renamed over the targets (memo first) only
// when both are complete: a failure to build or write leaves the old table as it was.
bool WriteDbfFiles(const QString& path, const std::vector<TDbfFieldDef>& fields,
                   const std::vector<std::vector<QByteArray>>& rows, QString* error);

// The memo file that belongs to a table file: same name, extension .DBT (.dbt when the
// table's extension is lower case).
QString MemoFilePath(const QString& dbfPath);
