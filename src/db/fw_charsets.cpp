/*
 * Keeps the table of accepted database character sets. FindCharset ignores case and returns a
 * pointer into this constant table, which the caller must not free; SupportedCharsets lists the
 * same names in table order.
 */
#include "db/fw_charsets.h"

#include <QStringList>

namespace kavrel::db {

namespace {

constexpr CharsetInfo kCharsets[] = {
    {"UTF8", "UNICODE_CI_AI"}, {"UNICODE_FSS", ""}, {"WIN1250", ""},
    {"ISO8859_2", ""},         {"DOS852", ""},
};

}  // namespace

const CharsetInfo* FindCharset(const QString& name) {
  for (const CharsetInfo& c : kCharsets)
    if (name.compare(QLatin1String(c.Name), Qt::CaseInsensitive) == 0) return &c;
  return nullptr;
}

QString SupportedCharsets() {
  QStringList names;
  for (const CharsetInfo& c : kCharsets) names << QLatin1String(c.Name);
  return names.join(QStringLiteral(", "));
}

}  // namespace kavrel::db
