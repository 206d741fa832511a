// Small text helpers of the database layer: names and literals that go into statement text.
#pragma once

#include <QRegularExpression>
#include <QString>

namespace kavrel::db {

// Character set and code page names go into statement and option text, where no parameter
// can carry them: only plain names are let through.
inline bool IsPlainName(const QString& s) {
  static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9_]+$"));
  return re.match(s).hasMatch();
}

// A text literal in single quotes, embedded quotes doubled.
inline QString SingleQuoted(const QString& s) {
  return QChar('\'') + QString(s).replace(QChar('\''), QStringLiteral("''")) + QChar('\'');
}

// CHAR values come back padded with blanks (a UTF8 column to four bytes a character).
inline QString RightTrimBlanks(const QString& s) {
  qsizetype e = s.size();
  while (e > 0 && s[e - 1] == QChar(' ')) --e;
  return e == s.size() ? s : s.left(e);
}

}  // namespace kavrel::db
