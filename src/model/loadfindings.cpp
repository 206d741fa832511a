/*
 * Turns what went wrong while a dataset was read or written into findings a user can act on,
 * worded in Croatian. A TValueIssue is mapped by WordsOf to a severity, a problem and a fix,
 * IssuePlace says where the value stands, and FindingOf joins both with the customer and invoice
 * of the same row. AppendFindings does this for a dataset's issues from a given index, and
 * CollectLoadFindings gathers a whole catalogue behind its file findings. XmlElementFinding and
 * XmlEncodingFinding build a finding straight from their arguments, with no TValueIssue in
 * between. The datasets are only read here, so a finding shows the cells as they are at the time
 * of the call.
 */
#include "model/loadfindings.h"

#include <QRegularExpression>

#include "util/amount.h"
#include "util/fw_utils.h"

namespace {

// Looks a cell up by field name, so the callers can ask for K3, K4 or R2 of any dataset. A dataset
// without that field, or an issue that belongs to no row, gives an empty text, which the callers
// take as nothing to show.
QString Cell(const TEX_StringDataset& data, const char* field, int row) {
  const int i = data.Fields.IndexOfName(QLatin1String(field));
  // Both indexes are checked before Columns is touched; a Row of -1 ends here.
  if (i < 0 || row < 0 || row >= data.RecordCount) return QString();
  return TrimControl(data.Columns[i].at(row));
}

// The sources are tried from the most to the least exact: the issue's own line, the line of its
// field, the line of its row. Line numbers count from 1, so 0 or less means not known at each
// step.
int LineOf(const TEX_StringDataset& data, const TValueIssue& issue) {
  if (issue.Line > 0) return issue.Line;
  // A one-field-per-line table has one row; each value stands on its field's own line.
  if (issue.Field >= 0 && issue.Field < static_cast<int>(data.FieldLines.size()) &&
      data.FieldLines[issue.Field] > 0)
    return data.FieldLines[issue.Field];
  // The size is cast to int so the comparison stays signed, and RowLines may be shorter than the
  // row count: a row beyond its end has no known line.
  if (issue.Row >= 0 && issue.Row < static_cast<int>(data.RowLines.size()))
    return data.RowLines[issue.Row];
  // IssuePlace turns this 0 into an empty place.
  return 0;
}

// The field an unknown column name most likely means: a field's name typed in other case
// ("r7"), or its caption (the template's row above the names, "IznosPdv"). Empty when none
// or more than one fits.
QString FieldMeant(const TEX_StringDataset& data, const QString& typed) {
  // Only the typed text is trimmed; the names and captions are compared as they stand, apart from
  // case.
  const QString t = typed.trimmed();
  QString meant;
  for (const auto& f : data.Fields) {
    if (t.compare(f->Name, Qt::CaseInsensitive) != 0 &&
        t.compare(f->Caption, Qt::CaseInsensitive) != 0)
      continue;
    // A second match counts as doubt only if it has another name. If the text is the caption of
    // both R7 and R9, the result is empty; if the same name matches again, the search goes on.
    if (!meant.isEmpty() && meant != f->Name) return QString();
    meant = f->Name;
  }
  // Still empty if nothing matched, and then WordsOf gives the general advice instead of a name.
  return meant;
}

// The wording part of a finding, before place, customer and value are added. Problem often reads
// on from the field's name ("nije iznos."), which is why the texts start in lower case.
struct TWords {
  kavrel::Severity Level;
  QString Problem;
  QString Fix;
};

// Chooses the words by the issue's kind. What issue.Value and issue.Read hold depends on that
// kind: Value is usually the text found, while Read may be the amount taken, a column, a list of
// rows or the name of a table. A new kind needs its own case here, and a heading in FindingOf if
// it can come without a field.
TWords WordsOf(const TEX_StringDataset& data, const TValueIssue& issue) {
  using kavrel::Severity;
  // A dataset without a source sheet is treated as read from XML. This decides the notation in
  // which amounts are read again and the form of the examples: 1234.56 for XML, 1234,56 for a
  // workbook.
  const bool xml = data.SourceSheet.isEmpty();
  // Null for an issue that is tied to no field, so each case that uses f has to test it first.
  const TEX_StringDatasetField* f =
      issue.Field >= 0 && issue.Field < data.Fields.Count() ? data.Fields[issue.Field] : nullptr;
  switch (issue.Kind) {
    case TIssueKind::NotNumber: {
      // The issue records only that the text is no number, so the text is read again to learn the
      // reason. The notation must suit the source, or the reason found could differ from the one
      // met at load.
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
      // The signs in the text choose the explanation: "1,234.56" has both and gets the English
      // notation text, "1,234" the one about the comma, "1.234" the one about the point.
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
      // The workbook advice shows two forms because a point may separate thousands there; in XML
      // no separator is offered.
      return {Severity::Error, why,
              xml ? QStringLiteral("Upišite iznos s decimalnom točkom bez razdjelnika, npr. "
                                   "1234.56.")
                  : QStringLiteral("Upišite iznos s decimalnim zarezom, npr. 1234,56 ili "
                                   "1.234,56.")};
    }
    case TIssueKind::DecimalPointRead:
      // Read is converted to the local notation, since the user compares it with a workbook; the
      // XML case below shows Read unchanged.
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
    // K2 is tested before the general answer, because "enter a whole number" would not tell the
    // user which three codes are allowed.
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
      // ReadLocalDate also fills sql, so the fix can give the very text to type: 4.3.2024. leads
      // to 2024-03-04. This must come before the pattern below, which matches such a value too and
      // would let it be called a date that does not exist.
      if (xml && ReadLocalDate(issue.Value, &sql) == TValueRead::Exact)
        return {Severity::Error, QStringLiteral("nije u obliku gggg-mm-dd."),
                QStringLiteral("Upišite %1.").arg(sql)};
      // Day, month and year as the program reads them, only no such day (31.2.2024); anything
      // else is a form it does not read (06-11-2023, 06/11/2023: a slash could be either way).
      static const QRegularExpression readable(
          QStringLiteral("^\\s*(\\d{1,2}\\.\\s*\\d{1,2}\\.\\s*\\d{2,4}\\.?|"
                         "\\d{4}-\\d{1,2}-\\d{1,2})\\s*$"));
      // The pattern checks the form only, not the calendar. 31.2.2024 and 2024-02-31 match and go
      // on to the "no such date" answer; 06/11/2023 does not match and is told which form to use.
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
      // The length is counted with TextLength, as in the test that lets a text into the database,
      // so the number shown agrees with the limit beside it.
      return {Severity::Error,
              QStringLiteral("ima %1 znakova, a obrazac dopušta najviše %2.")
                  .arg(TextLength(issue.Value))
                  .arg(f ? f->Size : 0),
              QStringLiteral("Skratite vrijednost.")};
    // Both programs store a formula's result beside it when they save, which is why saving again
    // is the remedy.
    case TIssueKind::FormulaWithoutValue:
      return {Severity::Error, QStringLiteral("je formula bez spremljene vrijednosti."),
              QStringLiteral("Spremite radnu bilježnicu u Excelu ili LibreOfficeu.")};
    case TIssueKind::RoundedToCents:
      return {Severity::Warning,
              QStringLiteral("ima više od dvije decimale: zaokružen je na %1.").arg(issue.Read),
              QStringLiteral("Provjerite iznos; obrazac prima iznose s dvije decimale.")};
    case TIssueKind::OutOfRange:
      // Numeric fields get the limit spelled out: 13 digits before the decimal sign and 2 after
      // make 15, so the largest amount is 9999999999999.99. Other fields, and issues without a
      // field, get the general text.
      if (f && f->IsNumeric)
        return {Severity::Error,
                QStringLiteral("ima više od 15 znamenki (13 prije decimalnog znaka i 2 decimale), "
                               "koliko obrazac prima: iznos nije pročitan."),
                QStringLiteral("Provjerite iznos; najveći iznos obrasca je %1.")
                    .arg(xml ? QStringLiteral("9999999999999.99")
                             : QStringLiteral("9.999.999.999.999,99"))};
      return {Severity::Error, QStringLiteral("je izvan raspona koji obrazac dopušta."),
              QStringLiteral("Provjerite vrijednost.")};
    // The field is the missing one, so its name serves both as the code that was not found and as
    // the heading to add.
    case TIssueKind::MissingColumn: {
      const QString code = f ? f->Name : QString();
      return {Severity::Error,
              QStringLiteral("stupac nedostaje (u retku naziva polja nema %1), pa je prazan u "
                             "svim računima.")
                  .arg(code),
              QStringLiteral("Dodajte stupac %1 s vrijednostima, kao u predlošku.").arg(code)};
    }
    case TIssueKind::UnknownColumn: {
      // Value is the heading as typed, Read the column it stands in. A single likely field turns
      // the general advice into an exact one.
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
    // Here the first block counts, while for a repeated column, name or element the last one does.
    // The advice therefore moves the rows up into the first block.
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
              QStringLiteral("sadrži entitet (&naziv;) koji se ne čita: pročitano je samo \"%1\".")
                  .arg(issue.Read),
              QStringLiteral("Umjesto entiteta upišite tekst koji on zamjenjuje.")};
    // Value holds the last text, which was kept, and Read the earlier one that it replaced.
    case TIssueKind::RepeatedElement:
      return {Severity::Error,
              QStringLiteral("ponavlja se (element je upisan dvaput): pročitana je samo ova, "
                             "zadnja vrijednost, a ne prethodna \"%1\".")
                  .arg(issue.Read),
              QStringLiteral("Ostavite jedan element s točnom vrijednošću, a drugi uklonite.")};
    // The start of Read decides the grammar: "redak 7" takes the singular sentence, anything else
    // the plural. Whoever fills Read has to keep that first word and its space.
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
    case TIssueKind::ValuesRightOfBlock: {
      // A comma in Read means a list of columns, so "F" gets the singular sentence and "F, G" the
      // plural.
      const bool one = !issue.Read.contains(QLatin1Char(','));
      return {Severity::Warning,
              (one ? QStringLiteral("stupac %1 ima vrijednosti u retcima tablice desno od zadnjeg "
                                    "stupca s nazivom polja: nije pročitan.")
                   : QStringLiteral("stupci %1 imaju vrijednosti u retcima tablice desno od "
                                    "zadnjeg stupca s nazivom polja: nisu pročitani."))
                  .arg(issue.Read),
              QStringLiteral("Upišite naziv polja iznad tih vrijednosti (kao u predlošku) ili ih "
                             "obrišite.")};
    }
    // Both kinds share the sentence and differ in its beginning and in the fix, since a very
    // hidden sheet cannot be shown from the usual list of hidden sheets.
    case TIssueKind::HiddenSheet:
    case TIssueKind::VeryHiddenSheet: {
      const bool very = issue.Kind == TIssueKind::VeryHiddenSheet;
      QString problem = very ? QStringLiteral(
                                   "vrlo je skriven (ne vidi se ni u popisu skrivenih "
                                   "listova)")
                             : QStringLiteral("skriven je u radnoj bilježnici");
      // Three endings, in this order: Read names a table taken from the sheet; otherwise a Line
      // above 0 tells that the sheet has values that were not read; otherwise there is nothing to
      // add.
      if (!issue.Read.isEmpty())
        problem += QStringLiteral(", a s njega je pročitana tablica %1 i ulazi u obrazac.")
                       .arg(issue.Read);
      else if (issue.Line > 0)
        problem += QStringLiteral(", a ima vrijednosti koje nisu pročitane.");
      else
        problem += QStringLiteral(".");
      return {Severity::Warning, problem,
              very ? QStringLiteral("Provjerite list (otkriva ga makro ili uređivač Visual "
                                    "Basica) ili ga obrišite; podaci koji ne idu u obrazac ne "
                                    "smiju biti u radnoj bilježnici.")
                   : QStringLiteral("Otkrijte list i provjerite ga; podaci koji ne idu u obrazac "
                                    "ne smiju biti u radnoj bilježnici.")};
    }
    case TIssueKind::UnknownName:
      return {Severity::Warning, QStringLiteral("nije poznat: redak nije pročitan."),
              QStringLiteral("Ispravite naziv (kao u predlošku) ili obrišite redak.")};
  }
  // Reached only by a kind without a case above. The switch has no default label, so compilers
  // that check enum switches can report a kind that was added and not handled.
  return {Severity::Error, QString(), QString()};
}

}  // namespace

// The issue's own sheet goes before the dataset's source sheet, because an issue may concern
// another sheet. The result is "List1, red 7" for a workbook and "redak 7" for XML; an unknown
// line gives an empty place, even where the sheet is known.
QString IssuePlace(const TEX_StringDataset& data, const TValueIssue& issue) {
  const int line = LineOf(data, issue);
  if (line <= 0) return QString();
  if (!issue.Sheet.isEmpty()) return QStringLiteral("%1, red %2").arg(issue.Sheet).arg(line);
  if (data.SourceSheet.isEmpty()) return QStringLiteral("redak %1").arg(line);
  return QStringLiteral("%1, red %2").arg(data.SourceSheet).arg(line);
}

// Joins the words for the issue with its place, its row's customer and invoice, and a heading. An
// issue without a row still gives a finding, only with those parts empty.
kavrel::Finding FindingOf(const TEX_StringDataset& data, const TValueIssue& issue) {
  kavrel::Finding f;
  const TWords w = WordsOf(data, issue);
  f.Level = w.Level;
  f.Place = IssuePlace(data, issue);
  // The customer and invoice of the row, as far as the row has them.
  const QString taxNumber = Cell(data, "K3", issue.Row);
  const QString name = Cell(data, "K4", issue.Row);
  // The parts are collected first so that a missing one leaves no stray comma: with only K4 filled
  // the text is "kupac " and the name, with neither Customer stays empty.
  QStringList who;
  if (!taxNumber.isEmpty()) who << taxNumber;
  if (!name.isEmpty()) who << name;
  if (!who.isEmpty()) f.Customer = QStringLiteral("kupac ") + who.join(QStringLiteral(", "));
  // The number and name are also kept apart, without the prefix, next to the joined text.
  f.CustomerTaxNumber = taxNumber.trimmed();
  f.CustomerName = name.trimmed();
  f.Invoice = Cell(data, "R2", issue.Row);
  // An issue with a valid field is headed by that field whatever its kind. The chain below serves
  // only issues without one, and a kind it does not list leaves the heading empty.
  if (issue.Field >= 0 && issue.Field < data.Fields.Count()) {
    const TEX_StringDatasetField* field = data.Fields[issue.Field];
    // The caption stands in where a field has no label.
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
  } else if (issue.Kind == TIssueKind::ValuesRightOfBlock) {
    f.Field = QStringLiteral("Stupci izvan tablice");
  } else if (issue.Kind == TIssueKind::HiddenSheet || issue.Kind == TIssueKind::VeryHiddenSheet) {
    f.Field = QStringLiteral("Skriveni list");
  }
  f.Value = issue.Value;
  f.Problem = w.Problem;
  f.Fix = w.Fix;
  return f;
}

// Adds to out and leaves what it holds. An index at or past the end adds nothing. WriteToDatabase
// first erases the issues of an earlier write and then appends its own, so an index meant to pick
// out a write's issues has to count only those that are not FromWrite.
void AppendFindings(const TEX_StringDataset& data, kavrel::Findings& out, size_t from) {
  for (size_t i = from; i < data.Issues.size(); ++i) out.push_back(FindingOf(data, data.Issues[i]));
}

// The assignment discards whatever out held. File findings come first, then the tables in
// catalogue order, each with its issues in the order they were recorded.
void CollectLoadFindings(const TCatalogue& cat, kavrel::Findings& out) {
  out = cat.FileFindings;
  for (int i = 0; i < cat.Count(); ++i) AppendFindings(*cat[i].Data, out);
}

namespace {

// A value quoted in a message: at most 80 characters.
QString Cut(const QString& s) {
  // Line breaks and runs of spaces become single spaces before the length is measured, so a value
  // spread over several lines fits into one message. A text of 81 characters becomes 79 and an
  // ellipsis, 80 in all.
  const QString t = s.simplified();
  return t.size() <= 80 ? t : t.left(79) + QChar(0x2026);
}

// "ni 4 računa u njemu": after 1 (21, 31...) "račun", else "računa".
QString InvoicesInside(int n) {
  // The last digit alone is not enough: 21 and 101 take "račun", but 11 and 111 end in 11 and take
  // "računa".
  const QString word =
      n % 10 == 1 && n % 100 != 11 ? QStringLiteral("račun") : QStringLiteral("računa");
  return QStringLiteral("ni %1 %2 u njemu").arg(n).arg(word);
}

}  // namespace

// Words a fault about an element the form does not know, or knows only in another place. Belongs
// separates the two: empty means there is no place for it, otherwise it lists the elements it may
// stand in.
kavrel::Finding XmlElementFinding(const TXmlElementFault& fault) {
  kavrel::Finding f;
  f.Level = kavrel::Severity::Error;
  if (fault.Line > 0) f.Place = QStringLiteral("redak %1").arg(fault.Line);
  // A fault may come without a dataset or a row; customer and invoice then stay empty.
  if (fault.Data != nullptr && fault.Row >= 0) {
    const QString taxNumber = Cell(*fault.Data, "K3", fault.Row);
    const QString name = Cell(*fault.Data, "K4", fault.Row);
    QStringList who;
    if (!taxNumber.isEmpty()) who << taxNumber;
    if (!name.isEmpty()) who << name;
    if (!who.isEmpty()) f.Customer = QStringLiteral("kupac ") + who.join(QStringLiteral(", "));
    f.Invoice = Cell(*fault.Data, "R2", fault.Row);
  }
  // What was left out because of it.
  QString lost;
  // Tells the loss as closely as it is known: the element's own text, else the number of invoices
  // inside it, else just that nothing was read. If the element was read in spite of its place,
  // lost stays empty.
  if (!fault.Read) {
    if (!fault.Text.isEmpty())
      lost = QStringLiteral("vrijednost \"%1\" nije pročitana.").arg(Cut(fault.Text));
    else if (fault.Invoices > 0)
      lost =
          QStringLiteral("ništa u njemu nije pročitano, %1.").arg(InvoicesInside(fault.Invoices));
    else
      lost = QStringLiteral("ništa u njemu nije pročitano.");
  }
  // No place fits, so the name itself is the fault. Meant, when set, gives the right spelling, and
  // the fix points out that case matters.
  if (fault.Belongs.isEmpty()) {
    f.Field = QStringLiteral("Element");
    f.Value = fault.Name;
    f.Problem = QStringLiteral("nije element obrasca: ") + lost;
    f.Fix = fault.Meant.isEmpty()
                ? QStringLiteral(
                      "Ispravite naziv elementa (npr. R7 za iznos PDV-a) ili ga "
                      "uklonite.")
                : QStringLiteral(
                      "Ispravite naziv u %1 (velika i mala slova se razlikuju) ili "
                      "uklonite element.")
                      .arg(fault.Meant);
    return f;
  }
  // Several possible parents are joined with "ili", and the same text serves the problem and the
  // fix.
  const QString belongs = fault.Belongs.join(QStringLiteral(" ili "));
  // The first call fills %1 and %2 together, then each further one fills the lowest marker left,
  // so the line has to come before belongs.
  f.Problem = QStringLiteral("%1 stoji unutar %2 (redak %3), a pripada u %4")
                  .arg(fault.Name, fault.Parent)
                  .arg(fault.Line)
                  .arg(belongs);
  // The sentence so far has no end: a full stop closes it if nothing was lost, otherwise a colon
  // leads on to the loss, which brings its own full stop.
  f.Problem += lost.isEmpty() ? QStringLiteral(".") : QStringLiteral(": ") + lost;
  f.Fix = QStringLiteral("Premjestite element %1 u %2.").arg(fault.Name, belongs);
  return f;
}

// For a file that declares one encoding but is written in UTF-8. It is a warning because the file
// was read as declared: plain ASCII text is the same either way in the usual code pages, while
// letters such as č or ž come out wrong.
kavrel::Finding XmlEncodingFinding(const QString& declared, const QString& value, int line) {
  kavrel::Finding f;
  f.Level = kavrel::Severity::Warning;
  if (line > 0) f.Place = QStringLiteral("redak %1").arg(line);
  f.Field = QStringLiteral("Kodna stranica");
  // The sample is shortened like any quoted value, so a long text does not swamp the message.
  f.Value = Cut(value);
  f.Problem = QStringLiteral(
                  "pročitano je kako datoteka navodi (encoding=\"%1\"), a datoteka je "
                  "zapisana u UTF-8: slova kao č, ć, đ, š, ž pročitana su pogrešno.")
                  .arg(declared);
  f.Fix = QStringLiteral("U prvom retku datoteke navedite encoding=\"UTF-8\".");
  return f;
}
