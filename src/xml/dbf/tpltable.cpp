/*
 * Moves the thirteen XML fragments between a table on disk and memory. Reading loads the whole
 * table through TDbfTable, matches each live row to a kind by name and puts the text in that
 * kind's slot as checked UTF-8. Writing turns rows into field values and hands them to
 * WriteDbfFiles. Only the METAPODACI text changes code page on the way, in opposite directions in
 * the two functions.
 */
#include "xml/dbf/tpltable.h"

#include "xml/dbf/codepage.h"
#include "xml/dbf/dbf.h"

namespace {

// Indexed by TTplKind, so the order here must be the order of the enum.
const char* const kKindNames[kTplKindCount] = {
    "ROOT",        "METAPODACI",   "ZAGLAVLJE", "TIJELO_START", "KUPCI_START",
    "KUPAC_START", "RACUNI_START", "RACUN",     "RACUNI_END",   "KUPAC_END",
    "KUPCI_END",   "TIJELO_END",   "END"};

const QByteArray kBom("\xEF\xBB\xBF");

bool Fail(QString* error, const QString& text) {
  if (error) *error = text;
  return false;
}

}  // namespace

QString TplKindName(int kind) {
  return kind >= 0 && kind < kTplKindCount ? QString::fromLatin1(kKindNames[kind]) : QString();
}

bool ReadTemplateTable(const QString& path, TTemplateFragments& out, QString* error) {
  // Emptied first, so a failed read leaves nothing of an earlier one; fragments accepted before
  // the failure do stay in out.
  out = TTemplateFragments();
  TDbfTable table;
  if (!table.ReadFile(path, error)) return false;
  const int node = table.FieldIndex(QStringLiteral("XML_NODE"));
  const int xml = table.FieldIndex(QStringLiteral("XML"));
  if (node < 0 || xml < 0)
    return Fail(error,
                QStringLiteral("%1: tablica nema stupac %2")
                    .arg(path, node < 0 ? QStringLiteral("XML_NODE") : QStringLiteral("XML")));
  const std::vector<TDbfRecord>& records = table.Records();
  for (size_t r = 0; r < records.size(); ++r) {
    const TDbfRecord& rec = records[r];
    if (rec.Deleted) continue;
    const QByteArray& kind = rec.Values[node];
    for (int k = 0; k < kTplKindCount; ++k) {
      // A slot already filled skips later rows of that kind, even unread broken ones. A row whose
      // kind matches no name is passed over.
      if (out.Present[k] || kind != kKindNames[k]) continue;
      QByteArray text = rec.Values[xml];
      if (k == tkMetapodaci) {
        QString why;
        if (!ConvertCodePage(text, "CP1250", "UTF-8", &text, &why))
          return Fail(error, QStringLiteral("%1: zapis %2 (%3): %4")
                                 .arg(path)
                                 .arg(r + 1)
                                 .arg(QString::fromLatin1(kind), why));
      }
      // A byte-order mark would end up inside the document.
      if (text.startsWith(kBom)) text.remove(0, kBom.size());
      // For example, a lone byte FF decodes to U+FFFD and encodes back as EF BF BD, which differs.
      if (k != tkMetapodaci) {
        // Invalid sequences would come back as U+FFFD and so differ from the bytes.
        if (QString::fromUtf8(text).toUtf8() != text)
          return Fail(error, QStringLiteral("%1: zapis %2 (%3): tekst nije ispravan UTF-8")
                                 .arg(path)
                                 .arg(r + 1)
                                 .arg(QString::fromLatin1(kind)));
      }
      out.Text[k] = text;
      out.Present[k] = true;
    }
  }
  return true;
}

bool WriteTemplateTable(const QString& path,
                        const std::vector<std::pair<QString, QByteArray>>& rows, QString* error) {
  const std::vector<TDbfFieldDef> fields = {{QStringLiteral("XML_NODE"), 'C', 20},
                                            {QStringLiteral("XML"), 'M', 10}};
  std::vector<std::vector<QByteArray>> values;
  values.reserve(rows.size());
  for (const auto& [kind, text] : rows) {
    QByteArray stored = text;
    if (kind == TplKindName(tkMetapodaci)) {
      QString why;
      if (!ConvertCodePage(text, "UTF-8", "CP1250", &stored, &why))
        return Fail(error, QStringLiteral("%1: %2").arg(kind, why));
    }
    values.push_back({kind.toLatin1(), stored});
  }
  // Files are touched only here, after every row has been converted.
  return WriteDbfFiles(path, fields, values, error);
}
