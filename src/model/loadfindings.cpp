#include "model/loadfindings.h"

#include <QRegularExpression>

#include "util/amount.h"
#include "util/fw_utils.h"

namespace {

QString Cell(const TEX_StringDataset& data, const char* field, int row) {
  const int i = data.Fields.IndexOfName(QLatin1String(field));
  if (i < 0 || row < 0 || row >= data.RecordCount) return QString();
  return TrimControl(data.Columns[i].at(row));
}

int LineOf(const TEX_StringDataset& data, const TValueIssue& issue) {
  if (issue.Line > 0) return issue.Line;
  // A one-field-per-line table has one row; each value stands on its field's own line.
  if (issue.Field >= 0 && issue.Field < static_cast<int>(data.FieldLines.size()) &&
      data.FieldLines[issue.Field] > 0)
    return data.FieldLines[issue.Field];
  if (issue.Row >= 0 && issue.Row < static_cast<int>(data.RowLines.size()))
    return data.RowLines[issue.Row];
  return 0;
}

// The field an unknown column name most likely means: a field's name typed in other case
// ("r7"), or its caption (the template's row above the names, "IznosPdv"). Empty when none
// or more than one fits.
QString FieldMeant(const TEX_StringDataset& data, const QString& typed) {
  const QString t = typed.trimmed();
  QString meant;
  for (const auto& f : data.Fields) {
    if (t.compare(f->Name, Qt::CaseInsensitive) != 0 &&
        t.compare(f->Caption, Qt::CaseInsensitive) != 0)
      continue;
    if (!meant.isEmpty() && meant != f->Name) return QString();
    meant = f->Name;
  }
  return meant;
}

struct TWords {
  kavrel::Severity Level;
  QString Problem;
  QString Fix;
};

TWords WordsOf(const TEX_StringDataset& data, const TValueIssue& issue) {
  using kavrel::Severity;
  const bool xml = data.SourceSheet.isEmpty();
  const TEX_StringDatasetField* f =
      issue.Field >= 0 && issue.Field < data.Fields.Count() ? data.Fields[issue.Field] : nullptr;
  switch (issue.Kind) {
    case TIssueKind::NotNumber: {
      const kavrel::TAmountRead r = kavrel::ReadAmount(
          issue.Value, xml ? kavrel::TAmountNotation::Sql : kavrel::TAmountNotation::Local);
      if (r.Problem == kavrel::TAmountProblem::Currency)
        return {Severity::Error, QStringLiteral("nije pročitan: uz iznos je upisana valuta."),
                xml ? QStringLiteral("Upišite samo iznos, bez valute, npr. 1234.56.")
                    : QStringLiteral("Upišite samo iznos, bez valute, npr. 1234,56.")};
      return {Severity::Error, QStringLiteral("nije iznos."),
              xml ? QStringLiteral("Upišite iznos brojkama s decimalnom točkom, npr. 1234.56.")
                  : QStringLiteral("Upišite iznos brojkama, npr. 1234,56.")};
    }
    case TIssueKind::AmbiguousNumber: {
      // What the text leaves open, in its own signs.
      const bool point = issue.Value.contains(QLatin1Char('.'));
      const bool comma = issue.Value.contains(QLatin1Char(','));
      const QString why = point && comma
                              ? QStringLiteral(
                                    "nije jasan iznos: zarez i točka zapisani su kao u engleskom "
                                    "zapisu (zarez odvaja tisućice).")
                          : comma ? QStringLiteral(
                                        "nije jasan iznos: zarez može biti decimalni znak ili "
                                        "razdjelnik tisućica.")
                                  : QStringLiteral(
                                        "nije jasan iznos: točka može biti decimalni znak ili "
                                        "razdjelnik tisućica.");
      return {Severity::Error, why,
              xml ? QStringLiteral("Upišite iznos s decimalnom točkom bez razdjelnika, npr. "
                                   "1234.56.")
                  : QStringLiteral("Upišite iznos s decimalnim zarezom, npr. 1234,56 ili "
                                   "1.234,56.")};
    }
    case TIssueKind::DecimalPointRead:
      return {Severity::Warning,
              QStringLiteral("točka je pročitana kao decimalni zarez: %1.")
                  .arg(SqlNumericToLocal(issue.Read)),
              QStringLiteral("Provjerite iznos; pišite decimalni zarez, npr. 1234,56.")};
    case TIssueKind::DecimalCommaRead:
      return {
          Severity::Warning,
          QStringLiteral("decimalni zarez pročitan je kao decimalna točka: %1.").arg(issue.Read),
          QStringLiteral("Provjerite iznos; u XML datoteci iznos se piše s decimalnom "
                         "točkom.")};
    case TIssueKind::NotInteger:
      // The kind of tax number is a code, whatever else was typed (OIB, 1,5).
      if (f && f->Name == QLatin1String("K2"))
        return {Severity::Error, QStringLiteral("mora biti 1, 2 ili 3."),
                QStringLiteral("Upišite 1 (OIB), 2 (PDV identifikacijski broj) ili 3 (ostali "
                               "porezni brojevi).")};
      return {Severity::Error, QStringLiteral("nije cijeli broj."),
              QStringLiteral("Upišite cijeli broj bez decimala.")};
    case TIssueKind::NotDate: {
      // 4.3.2024. is a date, only not in the form an XML file holds it.
      QString sql;
      if (xml && ReadLocalDate(issue.Value, &sql) == TValueRead::Exact)
        return {Severity::Error, QStringLiteral("nije u obliku gggg-mm-dd."),
                QStringLiteral("Upišite %1.").arg(sql)};
      // Day, month and year as the program reads them, only no such day (31.2.2024); anything
      // else is a form it does not read (06-11-2023, 06/11/2023: a slash could be either way).
      static const QRegularExpression readable(
          QStringLiteral("^\\s*(\\d{1,2}\\.\\s*\\d{1,2}\\.\\s*\\d{2,4}\\.?|"
                         "\\d{4}-\\d{1,2}-\\d{1,2})\\s*$"));
      if (!readable.match(issue.Value).hasMatch())
        return {Severity::Error,
                xml ? QStringLiteral("nije datum u obliku gggg-mm-dd.")
                    : QStringLiteral("nije datum u obliku koji program čita."),
                xml ? QStringLiteral("Upišite datum kao gggg-mm-dd, npr. 2024-03-31.")
                    : QStringLiteral("Upišite datum kao d.M.gggg. ili gggg-mm-dd, npr. 31.3.2024. "
                                     "ili 2024-03-31.")};
    }
      return {Severity::Error, QStringLiteral("nije postojeći datum."),
              xml ? QStringLiteral("Upišite datum kao gggg-mm-dd, npr. 2024-03-31.")
                  : QStringLiteral("Upišite postojeći datum, npr. 31.3.2024. ili 2024-03-31.")};
    case TIssueKind::TooLong:
      return {Severity::Error,
              QStringLiteral("ima %1 znakova, a obrazac dopušta najviše %2.")
                  .arg(TextLength(issue.Value))
                  .arg(f ? f->Size : 0),
              QStringLiteral("Skratite vrijednost.")};
    case TIssueKind::FormulaWithoutValue:
      return {Severity::Error, QStringLiteral("je formula bez spremljene vrijednosti."),
              QStringLiteral("Spremite radnu bilježnicu u Excelu ili LibreOfficeu.")};
    case TIssueKind::RoundedToCents:
      return {Severity::Warning,
              QStringLiteral("ima više od dvije decimale: zaokružen je na %1.").arg(issue.Read),
              QStringLiteral("Provjerite iznos; obrazac prima iznose s dvije decimale.")};
    case TIssueKind::OutOfRange:
      if (f && f->IsNumeric)
        return {Severity::Error,
                QStringLiteral("ima više od 15 znamenki (13 prije decimalnog znaka i 2 decimale), "
                               "koliko obrazac prima: iznos nije pročitan."),
                QStringLiteral("Provjerite iznos; najveći iznos obrasca je %1.")
                    .arg(xml ? QStringLiteral("9999999999999.99")
                             : QStringLiteral("9.999.999.999.999,99"))};
      return {Severity::Error, QStringLiteral("je izvan raspona koji obrazac dopušta."),
              QStringLiteral("Provjerite vrijednost.")};
    case TIssueKind::MissingColumn: {
      const QString code = f ? f->Name : QString();
      return {Severity::Error,
              QStringLiteral("stupac nedostaje (u retku naziva polja nema %1), pa je prazan u "
                             "svim računima.")
                  .arg(code),
              QStringLiteral("Dodajte stupac %1 s vrijednostima, kao u predlošku.").arg(code)};
    }
    case TIssueKind::UnknownColumn: {
      const QString meant = FieldMeant(data, issue.Value);
      return {Severity::Warning,
              QStringLiteral("nije poznat: stupac %1 nije pročitan.").arg(issue.Read),
              meant.isEmpty()
                  ? QStringLiteral("Ispravite naziv (kao u predlošku, npr. R7) ili obrišite "
                                   "stupac.")
                  : QStringLiteral("U redak naziva polja upišite %1, kao u predlošku.").arg(meant)};
    }
    case TIssueKind::RepeatedColumn:
      return {Severity::Error,
              QStringLiteral("ponavlja se u stupcima %1: pročitan je samo zadnji od njih.")
                  .arg(issue.Read),
              QStringLiteral("Ostavite jedan stupac s tim nazivom, a ostale obrišite ili "
                             "preimenujte.")};
    case TIssueKind::RepeatedName:
      return {Severity::Error,
              QStringLiteral("ponavlja se u redovima %1: pročitan je samo zadnji od njih.")
                  .arg(issue.Read),
              QStringLiteral("Ostavite jedan redak s tim nazivom, a ostale obrišite.")};
    case TIssueKind::RepeatedMarker:
      return {Severity::Error,
              QStringLiteral("ponavlja se: pročitani su samo retci ispod prve oznake (%1), ne i "
                             "retci ispod ove.")
                  .arg(issue.Read),
              QStringLiteral("Premjestite ove retke u prvi blok (ispod njegovih redaka) i "
                             "obrišite ovu oznaku.")};
    case TIssueKind::UnnamedColumn:
      return {Severity::Warning,
              QStringLiteral("stupac %1 ima vrijednosti, a nema naziva polja: nije pročitan.")
                  .arg(issue.Read),
              QStringLiteral("Upišite naziv polja (kao u predlošku) ili obrišite stupac.")};
    case TIssueKind::UnknownElement:
      return {
          Severity::Error,
          QStringLiteral("nije element obrasca: vrijednost \"%1\" nije pročitana.").arg(issue.Read),
          QStringLiteral("Ispravite naziv elementa (npr. R7 za iznos PDV-a) ili ga "
                         "uklonite.")};
    case TIssueKind::SplitValue:
      return {Severity::Error,
              QStringLiteral("prekinut je komentarom: pročitan je samo njegov zadnji dio \"%1\".")
                  .arg(issue.Read),
              QStringLiteral("Uklonite komentar iz vrijednosti.")};
    case TIssueKind::RepeatedElement:
      return {Severity::Error,
              QStringLiteral("ponavlja se (element je upisan dvaput): pročitana je samo ova, "
                             "zadnja vrijednost, a ne prethodna \"%1\".")
                  .arg(issue.Read),
              QStringLiteral("Ostavite jedan element s točnom vrijednošću, a drugi uklonite.")};
    case TIssueKind::HiddenRows:
      return {Severity::Warning,
              (issue.Read.startsWith(QLatin1String("redak "))
                   ? QStringLiteral("%1 skriven je u radnoj bilježnici (npr. filtrom), ali je "
                                    "pročitan i ulazi u obrazac.")
                   : QStringLiteral("%1 skriveni su u radnoj bilježnici (npr. filtrom), ali su "
                                    "pročitani i ulaze u obrazac."))
                  .arg(issue.Read),
              QStringLiteral("Računi koji ne idu u obrazac ne smiju biti u tablici: obrišite te "
                             "retke, a ostale otkrijte.")};
    case TIssueKind::UnknownName:
      return {Severity::Warning, QStringLiteral("nije poznat: redak nije pročitan."),
              QStringLiteral("Ispravite naziv (kao u predlošku) ili obrišite redak.")};
  }
  return {Severity::Error, QString(), QString()};
}

}  // namespace

QString IssuePlace(const TEX_StringDataset& data, const TValueIssue& issue) {
  const int line = LineOf(data, issue);
  if (line <= 0) return QString();
  if (!issue.Sheet.isEmpty()) return QStringLiteral("%1, red %2").arg(issue.Sheet).arg(line);
  if (data.SourceSheet.isEmpty()) return QStringLiteral("redak %1").arg(line);
  return QStringLiteral("%1, red %2").arg(data.SourceSheet).arg(line);
}

kavrel::Finding FindingOf(const TEX_StringDataset& data, const TValueIssue& issue) {
  kavrel::Finding f;
  const TWords w = WordsOf(data, issue);
  f.Level = w.Level;
  f.Place = IssuePlace(data, issue);
  // The customer and invoice of the row, as far as the row has them.
  const QString taxNumber = Cell(data, "K3", issue.Row);
  const QString name = Cell(data, "K4", issue.Row);
  QStringList who;
  if (!taxNumber.isEmpty()) who << taxNumber;
  if (!name.isEmpty()) who << name;
  if (!who.isEmpty()) f.Customer = QStringLiteral("kupac ") + who.join(QStringLiteral(", "));
  f.Invoice = Cell(data, "R2", issue.Row);
  if (issue.Field >= 0 && issue.Field < data.Fields.Count()) {
    const TEX_StringDatasetField* field = data.Fields[issue.Field];
    f.Field = field->Label.isEmpty() ? field->Caption : field->Label;
  } else if (issue.Kind == TIssueKind::UnknownColumn || issue.Kind == TIssueKind::RepeatedColumn) {
    f.Field = QStringLiteral("Naziv stupca");
  } else if (issue.Kind == TIssueKind::UnknownName || issue.Kind == TIssueKind::RepeatedName) {
    f.Field = QStringLiteral("Naziv polja");
  } else if (issue.Kind == TIssueKind::UnknownElement) {
    f.Field = QStringLiteral("Element");
  } else if (issue.Kind == TIssueKind::RepeatedMarker) {
    f.Field = QStringLiteral("Oznaka tablice");
  } else if (issue.Kind == TIssueKind::HiddenRows) {
    f.Field = QStringLiteral("Skriveni retci");
  }
  f.Value = issue.Value;
  f.Problem = w.Problem;
  f.Fix = w.Fix;
  return f;
}

void AppendFindings(const TEX_StringDataset& data, kavrel::Findings& out, size_t from) {
  for (size_t i = from; i < data.Issues.size(); ++i) out.push_back(FindingOf(data, data.Issues[i]));
}

void CollectLoadFindings(const TCatalogue& cat, kavrel::Findings& out) {
  out.clear();
  for (int i = 0; i < cat.Count(); ++i) AppendFindings(*cat[i].Data, out);
}
