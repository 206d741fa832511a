// The character sets a new project database can take: Firebird's sets that hold the
// Croatian letters (the report's names and addresses need them), each with the collation
// its CREATE DATABASE names. Firebird offers UNICODE_CI_AI for UTF8 only; the single-byte
// sets keep their own default collation, which orders and groups by code (so "Kupac" and
// "KUPAC" are two customers there, one under UTF8).
#pragma once

#include <QString>

namespace kavrel::db {

struct CharsetInfo {
  const char* Name;
  const char* Collation;  // empty: the set's own default
};

// The set of that name (compared without regard to case); nullptr when it is not one of them.
const CharsetInfo* FindCharset(const QString& name);
// Their names, for a message: "UTF8, UNICODE_FSS, WIN1250, ISO8859_2, DOS852".
QString SupportedCharsets();

}  // namespace kavrel::db
