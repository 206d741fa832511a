#include "check/check.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "db/fw_db.h"
#include "db/fw_fastsql.h"
#include "model/core.h"
#include "util/amount.h"
#include "util/captions.h"
#include "util/fw_error.h"
#include "util/fw_utils.h"
#include "xml/schema/schemacheck.h"
#include "xml/writer/xmlwriter.h"

namespace kavrel {
namespace {

// Whole cents in local notation, as the user typed them: 1234,56.
QString Amount(qint64 cents) { return CentsText(cents, UtilsInfo().LocalFormat.DecimalSeparator); }
QString Date(const QDate& d) {
  return d.isValid() ? DateToText(d, UtilsInfo().LocalFormat) : QString();
}

// How to mend an OIB that is one as typed in a hurry: the country's code in front of it, or
// the leading zero a spreadsheet drops from a number. Otherwise the general advice.
QString OibFix(const QString& oib, const QString& advice) {
  const QString upper = oib.toUpper();
  if (upper.startsWith(QLatin1String("HR")) && OibValid(oib.mid(2).trimmed()))
    return QStringLiteral("Upišite OIB bez oznake države: %1.").arg(oib.mid(2).trimmed());
  if (oib.size() == 10 && OibValid(QLatin1Char('0') + oib))
    return QStringLiteral("Upišite OIB s vodećom nulom, kao tekst: 0%1.").arg(oib);
  // Grouped for reading: 482 716 395 04, 48271-639504.
  static const QRegularExpression separators(QStringLiteral("[\\s.\\-/]"));
  const QString joined = QString(oib).remove(separators);
  if (joined != oib && OibValid(joined))
    return QStringLiteral("Upišite OIB bez razmaka i crtica: %1.").arg(joined);
  return advice;
}

bool AllDigits(const QString& s) {
  if (s.isEmpty()) return false;
  for (QChar c : s)
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
  return true;
}

Finding Make(Severity level, const QString& entry, const QString& field, const QString& value,
             const QString& problem, const QString& fix) {
  Finding f;
  f.Level = level;
  f.Field = FieldCaption(entry, field);
  f.Value = value;
  f.Problem = problem;
  f.Fix = fix;
  return f;
}

// A customer as the user knows it: by its name. Its number in the form means nothing to
// someone who filled a workbook, so a customer without a name is named by its tax number and
// the place of its lines (the road adds that).
QString CustomerText(qint64 k1, const QString& taxNumber, const QString& name) {
  if (!name.trimmed().isEmpty()) return QStringLiteral("kupac %1, %2").arg(k1).arg(name.trimmed());
  if (!taxNumber.trimmed().isEmpty())
    return QStringLiteral("kupac bez naziva, porezni broj %1").arg(taxNumber.trimmed());
  return QStringLiteral("kupac bez naziva i poreznog broja");
}

void SetCustomer(Finding& f, const TCheckCustomer& c) {
  f.Customer = CustomerText(c.K1, c.K3, c.K4);
  f.CustomerTaxNumber = c.K3.trimmed();
  f.CustomerName = c.K4.trimmed();
}

// A date before this year is taken for a typing slip or a spreadsheet's empty date (a 0 in
// a date cell shows as 1900): a warning naming it.
constexpr int kOldestYear = 2000;
bool OldDate(const QDate& d) { return d.isValid() && d.year() < kOldestYear; }
QString OldDateProblem() { return QStringLiteral("je prije %1. godine.").arg(kOldestYear); }
QString OldDateFix() {
  return QStringLiteral("Provjerite godinu; 0 u ćeliji datuma prikazuje se kao 1900. godina.");
}

// An amount of the current row in whole cents, straight from the row buffer (NUMERIC(18,2)
// is a 64-bit integer with its scale): a double would round 16 digits and more.
std::optional<qint64> AmountAt(const TFW_FastQuery& q, int c) {
  const TFW_FastQuery::TRaw v = q.Raw(c);
  if (v.Type == TFW_FastQuery::TRaw::TType::Null) return std::nullopt;
  if (v.Type == TFW_FastQuery::TRaw::TType::Integer) return ScaledToCents(v.Integer, v.Scale);
  return CheckNumber(q.Value(c));
}

// An amount or total the form cannot hold (its schema: 15 digits, two of them decimals) is
// never rounded to fit: an error naming it with its value, exact to the cent.
std::optional<Finding> TooLargeAmount(const char* entry, const char* field,
                                      const std::optional<qint64>& cents) {
  if (!cents || AmountFitsForm(*cents)) return std::nullopt;
  const QString digits = CentsText(*cents).remove(QLatin1Char('-')).remove(QLatin1Char('.'));
  return Make(Severity::Error, entry, field, Amount(*cents),
              QStringLiteral("ima više od 15 znamenki (%1), koliko obrazac prima: najveći iznos "
                             "je 9.999.999.999.999,99.")
                  .arg(digits.size()),
              QStringLiteral("Provjerite iznose računa; iznos se ne zaokružuje da bi stao u "
                             "obrazac."));
}

void CheckHeader(const TCheckHeader& h, Findings& out) {
  const char* const totals[] = {"UkupanIznosRacunaObrasca", "UkupanIznosPdvObrasca",
                                "UkupanIznosRacunaSPdvObrasca", "UkupniPlaceniIznosRacunaObrasca",
                                "NeplaceniIznosRacunaObrasca"};
  for (int i = 0; i < 5; ++i)
    if (std::optional<Finding> f = TooLargeAmount("Tijelo", totals[i], h.Totals[i]))
      out.push_back(std::move(*f));
  struct TDate {
    const char* Entry;
    const char* Field;
    QDate Value;
  };
  const TDate dates[] = {{"Razdoblje", "DatumOd", h.DatumOd},
                         {"Razdoblje", "DatumDo", h.DatumDo},
                         {"Zaglavlje", "NaDan", h.NaDan},
                         {"Zaglavlje", "NisuNaplaceniDo", h.NisuNaplaceniDo}};
  for (const TDate& d : dates)
    if (!d.Value.isValid())
      out.push_back(Make(Severity::Error, d.Entry, d.Field, QString(),
                         QStringLiteral("nije upisan."),
                         QStringLiteral("Upišite datum u zaglavlje izvještaja.")));
  for (const TDate& d : dates)
    if (OldDate(d.Value))
      out.push_back(
          Make(Severity::Warning, d.Entry, d.Field, Date(d.Value), OldDateProblem(), OldDateFix()));
  // Each date must not come before the one above it.
  for (int i = 1; i < 4; ++i) {
    const TDate& a = dates[i - 1];
    const TDate& b = dates[i];
    if (a.Value.isValid() && b.Value.isValid() && b.Value < a.Value)
      out.push_back(Make(Severity::Error, b.Entry, b.Field, Date(b.Value),
                         QStringLiteral("je prije datuma \"%1\" (%2).")
                             .arg(FieldCaption(a.Entry, a.Field), Date(a.Value)),
                         QStringLiteral("Redoslijed mora biti: razdoblje od, razdoblje do, stanje "
                                        "na dan, nisu naplaćeni do.")));
  }

  const QString oib = h.Oib.trimmed();
  if (!h.HasTaxpayer || oib.isEmpty())
    out.push_back(Make(Severity::Error, "PorezniObveznik", "OIB", h.Oib,
                       QStringLiteral("nije upisan."),
                       QStringLiteral("Upišite OIB poreznog obveznika (11 znamenki).")));
  else if (!OibValid(oib))
    out.push_back(Make(Severity::Error, "PorezniObveznik", "OIB", h.Oib,
                       AllDigits(oib) && oib.size() == 11
                           ? QStringLiteral("nije ispravan: kontrolna znamenka ne odgovara.")
                           : QStringLiteral("nije ispravan: OIB ima točno 11 znamenki."),
                       OibFix(oib, QStringLiteral("Provjerite OIB poreznog obveznika."))));
  // The taxpayer is named either by a name (a company) or by a first and last name (a
  // natural person, such as a sole trader), never by both.
  if (h.HasTaxpayer) {
    const QString naziv = h.Naziv.trimmed(), ime = h.Ime.trimmed(), prezime = h.Prezime.trimmed();
    const QString either =
        QStringLiteral("Upišite naziv obveznika, ili ime i prezime ako je obveznik fizička osoba.");
    if (naziv.isEmpty() && ime.isEmpty() && prezime.isEmpty())
      out.push_back(Make(Severity::Error, "PorezniObveznik", "Naziv", QString(),
                         QStringLiteral("nije upisan, a nisu ni ime i prezime."), either));
    else if (naziv.isEmpty() && (ime.isEmpty() || prezime.isEmpty()))
      out.push_back(Make(Severity::Error, "PorezniObveznik", ime.isEmpty() ? "Ime" : "Prezime",
                         QString(), QStringLiteral("nije upisano, a naziv obveznika je prazan."),
                         either));
    else if (!naziv.isEmpty() && (!ime.isEmpty() || !prezime.isEmpty()))
      out.push_back(Make(Severity::Error, "PorezniObveznik", "Naziv", h.Naziv,
                         QStringLiteral("upisani su i naziv i ime ili prezime (%1); obrazac "
                                        "prima samo jedno od toga.")
                             .arg(QStringList({ime, prezime}).join(QLatin1Char(' ')).trimmed()),
                         QStringLiteral("Za tvrtku ostavite samo naziv, za fizičku osobu samo "
                                        "ime i prezime.")));
  }

  for (const auto& [field, typed] :
       {std::pair<const char*, QString>{"Telefon", h.Telefon}, {"Fax", h.Fax}}) {
    static const QRegularExpression form(QStringLiteral("^\\+\\d{8,13}$"));
    if (typed.isEmpty() || form.match(typed).hasMatch()) continue;
    const QString suggestion = SuggestPhone(typed);
    out.push_back(
        Make(Severity::Error, "IzvjesceSastavio", field, typed,
             QStringLiteral("nije u obliku koji obrazac traži (+ i 8 do 13 znamenki)."),
             suggestion.isEmpty()
                 ? QStringLiteral("Upišite broj s pozivnim brojem zemlje, npr. +38511234567.")
                 : QStringLiteral("Upišite \"%1\".").arg(suggestion)));
  }
}

void CheckCustomer(const TCheckCustomer& c, Findings& out) {
  auto add = [&](Severity level, const char* field, const QString& value, const QString& problem,
                 const QString& fix) {
    Finding f = Make(level, "Kupac", field, value, problem, fix);
    SetCustomer(f, c);
    out.push_back(std::move(f));
  };
  const char* const totals[] = {"K5", "K6", "K7", "K8", "K9"};
  for (int i = 0; i < 5; ++i)
    if (std::optional<Finding> f = TooLargeAmount("Kupac", totals[i], c.Totals[i])) {
      SetCustomer(*f, c);
      out.push_back(std::move(*f));
    }
  const QString kinds = QStringLiteral(
      "Upišite 1 (OIB), 2 (PDV identifikacijski broj) ili 3 (ostali porezni brojevi).");
  if (!c.K2)
    add(Severity::Error, "K2", QString(), QStringLiteral("nije upisana."), kinds);
  else if (*c.K2 < 1 || *c.K2 > 3)
    add(Severity::Error, "K2", QString::number(*c.K2), QStringLiteral("mora biti 1, 2 ili 3."),
        kinds);
  const QString k3 = c.K3.trimmed();
  if (k3.isEmpty()) {
    add(Severity::Error, "K3", c.K3, QStringLiteral("nije upisan."),
        QStringLiteral("Upišite porezni broj kupca."));
  } else if (c.K2 && *c.K2 == 1 && !OibValid(k3)) {
    Finding f = Make(Severity::Error, "Kupac", "K3", c.K3,
                     AllDigits(k3) && k3.size() == 11
                         ? QStringLiteral("nije ispravan OIB: kontrolna znamenka ne odgovara.")
                         : QStringLiteral("nije ispravan OIB: OIB ima točno 11 znamenki."),
                     OibFix(k3, QStringLiteral("Provjerite OIB kupca, ili oznaku poreznog "
                                               "broja ako to nije OIB.")));
    f.Field = QStringLiteral("OIB kupca");
    SetCustomer(f, c);
    out.push_back(std::move(f));
  }
}

void CheckInvoice(const TCheckInvoice& r, const TCheckCustomer& who, const QDate& cutOff,
                  Findings& out) {
  auto add = [&](Severity level, const char* field, const QString& value, const QString& problem,
                 const QString& fix) {
    Finding f = Make(level, "Racun", field, value, problem, fix);
    SetCustomer(f, who);
    f.Invoice = r.R2.trimmed();
    out.push_back(std::move(f));
  };
  const QString dateFix = QStringLiteral("Upišite datum.");
  if (!r.R3.isValid())
    add(Severity::Error, "R3", QString(), QStringLiteral("nije upisan."), dateFix);
  if (!r.R4.isValid())
    add(Severity::Error, "R4", QString(), QStringLiteral("nije upisan."), dateFix);
  for (const auto& [field, d] : {std::pair<const char*, QDate>{"R3", r.R3}, {"R4", r.R4}})
    if (OldDate(d)) add(Severity::Warning, field, Date(d), OldDateProblem(), OldDateFix());
  if (r.R3.isValid() && r.R4.isValid() && r.R3 > r.R4)
    add(Severity::Warning, "R3", Date(r.R3),
        QStringLiteral("je nakon datuma dospijeća (%1).").arg(Date(r.R4)),
        QStringLiteral("Provjerite datume računa."));
  if (r.R4.isValid() && cutOff.isValid() && r.R4 > cutOff)
    add(Severity::Warning, "R4", Date(r.R4),
        QStringLiteral("je nakon datuma \"nisu naplaćeni do\" (%1): račun još nije dospio.")
            .arg(Date(cutOff)),
        QStringLiteral("Nedospjeli račun ne ide u obrazac; provjerite datum dospijeća."));

  for (const auto& [field, v] : {std::pair<const char*, std::optional<qint64>>{"R6", r.R6},
                                 {"R7", r.R7},
                                 {"R8", r.R8},
                                 {"R9", r.R9}})
    if (std::optional<Finding> f = TooLargeAmount("Racun", field, v)) {
      SetCustomer(*f, who);
      f->Invoice = r.R2.trimmed();
      out.push_back(std::move(*f));
    }
  const QString negativeFix =
      QStringLiteral("Upišite iznos 0 ili veći; obrazac ne prima negativne iznose.");
  for (const auto& [field, v] :
       {std::pair<const char*, std::optional<qint64>>{"R6", r.R6}, {"R7", r.R7}, {"R9", r.R9}})
    if (v && *v < 0)
      add(Severity::Error, field, Amount(*v), QStringLiteral("je negativan."), negativeFix);
  const auto cents = [](const std::optional<qint64>& v) { return v.value_or(0); };
  if (r.R6 && cents(r.R6) == 0 && cents(r.R7) == 0)
    add(Severity::Warning, "R6", Amount(*r.R6),
        QStringLiteral("je 0: račun u obrascu nema iznosa."),
        QStringLiteral("Upišite iznos računa ili izostavite račun."));
  // No VAT rate is above 25 %; a VAT above it (a euro of rounding allowed) is most often the
  // amount and the VAT typed in each other's column.
  if (r.R6 && r.R7 && cents(r.R6) >= 0 && cents(r.R7) > cents(r.R6) / 4 + 100)
    add(Severity::Warning, "R7", Amount(*r.R7),
        QStringLiteral("je veći od 25 % iznosa računa (%1).").arg(Amount(*r.R6)),
        QStringLiteral("Provjerite iznose: iznos računa je osnovica bez PDV-a; jesu li iznos i "
                       "PDV zamijenjeni?"));
  if (r.R9 && r.R8 && *r.R9 >= 0 && *r.R8 >= 0 && *r.R9 > *r.R8)
    add(Severity::Error, "R9", Amount(*r.R9),
        QStringLiteral("je veći od iznosa računa s PDV-om (%1).").arg(Amount(*r.R8)),
        QStringLiteral("Plaćeni iznos ne može biti veći od iznosa računa s PDV-om; provjerite "
                       "iznose ili izostavite plaćeni račun."));
}

// The key under which CheckSpellings groups customers.
QString GroupKey(const std::optional<qint64>& k2, const QString& k3) {
  return QString::number(k2.value_or(0)) + QLatin1Char('|') + SpellingKey(k3);
}

// Spellings of one thing that count as the same: a warning naming all of them. The
// calculation keeps every spelling apart (a customer per tax number, an invoice per number,
// on the exact text), so the form's customers and invoices hold each one the lines had.
// Customers are grouped by kind and the key of their tax number, a group's invoices by the
// key of their number; groups, and a group's invoice numbers, come in the order of their keys.
void CheckSpellings(const TCheckData& d, Findings& out) {
  // Keys sorted once, each with where it came from: a large report has a hundred thousand
  // invoices, and a map of lists of them cost more than all the other rules.
  struct TKey {
    QString Key;
    int Group;  // of an invoice: its customer's group
    int Index;  // in d.Customers or d.Invoices
  };
  auto byKey = [](const TKey& a, const TKey& b) {
    return a.Group != b.Group ? a.Group < b.Group : a.Key < b.Key;
  };
  std::vector<TKey> customers;
  customers.reserve(d.Customers.size());
  for (size_t i = 0; i < d.Customers.size(); ++i)
    customers.push_back({GroupKey(d.Customers[i].K2, d.Customers[i].K3), 0, static_cast<int>(i)});
  std::stable_sort(customers.begin(), customers.end(), byKey);
  // The group of each customer, and the first customer of each group (the lowest K1).
  std::vector<int> groupOf(d.Customers.size());
  std::vector<size_t> groupStart;
  for (size_t i = 0; i < customers.size(); ++i) {
    if (i == 0 || customers[i].Key != customers[i - 1].Key) groupStart.push_back(i);
    groupOf[customers[i].Index] = static_cast<int>(groupStart.size()) - 1;
  }
  groupStart.push_back(customers.size());

  std::vector<TKey> invoices;
  invoices.reserve(d.Invoices.size());
  for (size_t i = 0; i < d.Invoices.size(); ++i) {
    // d.Customers is in ascending K1.
    const qint64 k1 = d.Invoices[i].K1;
    const auto c = std::lower_bound(d.Customers.begin(), d.Customers.end(), k1,
                                    [](const TCheckCustomer& x, qint64 k) { return x.K1 < k; });
    if (c == d.Customers.end() || c->K1 != k1) continue;  // of no customer: not in the form
    invoices.push_back(
        {SpellingKey(d.Invoices[i].R2), groupOf[c - d.Customers.begin()], static_cast<int>(i)});
  }
  std::stable_sort(invoices.begin(), invoices.end(), byKey);

  const QString problem =
      QStringLiteral("upisan je na više načina (velika i mala slova, razmaci ili kvačice).");
  size_t next = 0;  // the first invoice of the current group
  for (size_t g = 0; g + 1 < groupStart.size(); ++g) {
    const TCheckCustomer& first = d.Customers[customers[groupStart[g]].Index];
    QStringList taxNumbers;  // distinct spellings, in the form's order
    for (size_t i = groupStart[g]; i < groupStart[g + 1]; ++i) {
      const QString& k3 = d.Customers[customers[i].Index].K3;
      if (!taxNumbers.contains(k3)) taxNumbers << k3;
    }
    if (taxNumbers.size() > 1) {
      Finding f =
          Make(Severity::Warning, "Kupac", "K3", taxNumbers.join(QStringLiteral("\", \"")), problem,
               QStringLiteral("Upišite ga svuda jednako, da se kupac ne podijeli ili "
                              "spoji pogrešno."));
      SetCustomer(f, first);
      out.push_back(std::move(f));
    }
    while (next < invoices.size() && invoices[next].Group == static_cast<int>(g)) {
      size_t end = next + 1;
      while (end < invoices.size() && invoices[end].Group == invoices[next].Group &&
             invoices[end].Key == invoices[next].Key)
        ++end;
      QStringList spellings;
      for (size_t i = next; i < end; ++i) {
        const QString& r2 = d.Invoices[invoices[i].Index].R2;
        if (!spellings.contains(r2)) spellings << r2;
      }
      next = end;
      if (spellings.size() < 2) continue;
      Finding f =
          Make(Severity::Warning, "Racun", "R2", spellings.join(QStringLiteral("\", \"")), problem,
               QStringLiteral("Upišite ga svuda jednako: stavke jednog računa zbrajaju se "
                              "samo kad je broj isti."));
      SetCustomer(f, first);
      f.Invoice = spellings.first().trimmed();
      out.push_back(std::move(f));
    }
  }
}

// Schema findings on values the calculation adds up: they follow from an invoice a rule
// has already named, and would only repeat it.
bool IsTotal(const Finding& f) {
  static const QSet<QString> totals = [] {
    QSet<QString> s;
    for (const char* k : {"K5", "K6", "K7", "K8", "K9"}) s << FieldCaption("Kupac", k);
    for (const char* r : {"R8", "R10"}) s << FieldCaption("Racun", r);
    for (const char* t :
         {"UkupanIznosRacunaObrasca", "UkupanIznosPdvObrasca", "UkupanIznosRacunaSPdvObrasca",
          "UkupniPlaceniIznosRacunaObrasca", "NeplaceniIznosRacunaObrasca"})
      s << FieldCaption("Tijelo", t);
    return s;
  }();
  return totals.contains(f.Field);
}

}  // namespace

bool OibValid(const QString& oib) {
  if (oib.size() != 11 || !AllDigits(oib)) return false;
  int a = 10;
  for (int i = 0; i < 10; ++i) {
    a = (a + (oib[i].unicode() - '0')) % 10;
    if (a == 0) a = 10;
    a = (a * 2) % 11;
  }
  int check = 11 - a;
  if (check == 10) check = 0;
  return check == oib[10].unicode() - '0';
}

QString SuggestPhone(const QString& typed) {
  QString digits;
  bool plus = false;
  for (QChar c : typed.trimmed()) {
    if (c.isDigit() && c.unicode() < 128)
      digits += c;
    else if (c == QLatin1Char('+') && digits.isEmpty())
      plus = true;
    else if (!c.isSpace() && !QStringLiteral("/-().").contains(c))
      return QString();  // letters or other signs: nothing sure to suggest
  }
  QString international;
  if (plus)
    international = digits;
  else if (digits.startsWith(QLatin1String("00")))
    international = digits.mid(2);
  else if (digits.startsWith(QLatin1Char('0')))
    // A Croatian national number: the trunk 0 gives way to the country code.
    international = QStringLiteral("385") + digits.mid(1);
  else if (digits.startsWith(QLatin1String("385")))
    // +385... typed into a number cell, which keeps no plus.
    international = digits;
  else
    return QString();  // no area code: the number cannot be completed
  if (international.size() < 8 || international.size() > 13) return QString();
  return QLatin1Char('+') + international;
}

QString SpellingKey(const QString& s) {
  // Letters of ASCII and the Croatian ones here, a character at a time; anything else
  // through the general path below, which gives the same key for these.
  QString out(s.size(), Qt::Uninitialized);
  QChar* o = out.data();
  bool simple = true;
  for (const QChar ch : s) {
    char16_t c = ch.unicode();
    if (c < 0x80) {
      if (c == ' ' || (c >= 0x09 && c <= 0x0D)) continue;
      if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
    } else {
      switch (c) {
        case u'č':
        case u'Č':
        case u'ć':
        case u'Ć':
          c = 'c';
          break;
        case u'š':
        case u'Š':
          c = 's';
          break;
        case u'ž':
        case u'Ž':
          c = 'z';
          break;
        case u'đ':
        case u'Đ':
          c = 'd';
          break;
        default:
          simple = false;
      }
      if (!simple) break;
    }
    *o++ = QChar(c);
  }
  if (simple) {
    out.truncate(o - out.constData());
    return out;
  }
  out.clear();
  const QString d = s.normalized(QString::NormalizationForm_D);
  for (QChar c : d) {
    if (c.isSpace() || c.category() == QChar::Mark_NonSpacing) continue;
    if (c == QChar(0x0111) || c == QChar(0x0110)) c = QLatin1Char('d');  // đ has no accent to strip
    out += c;
  }
  return out.toCaseFolded();
}

Findings CheckRules(const TCheckData& d) {
  Findings out;
  CheckHeader(d.Header, out);
  if (d.Customers.empty()) {
    Finding f = Make(Severity::Error, "Tijelo", "Kupci", QString(),
                     QStringLiteral("izvještaj nema nijednog kupca."),
                     QStringLiteral("Upišite barem jedan neplaćeni račun."));
    out.push_back(std::move(f));
  }
  QHash<qint64, int> invoices;
  for (const TCheckInvoice& r : d.Invoices) ++invoices[r.K1];
  QHash<qint64, const TCheckCustomer*> customers;
  for (const TCheckCustomer& c : d.Customers) {
    customers.insert(c.K1, &c);
    CheckCustomer(c, out);
    if (!invoices.contains(c.K1)) {
      Finding f = Make(Severity::Warning, "Kupac", "Racuni", QString(),
                       QStringLiteral("kupac nema nijedan račun."),
                       QStringLiteral("Upišite njegove neplaćene račune ili ga uklonite."));
      SetCustomer(f, c);
      out.push_back(std::move(f));
    }
  }
  for (const TCheckInvoice& r : d.Invoices) {
    TCheckCustomer unknown;
    unknown.K1 = r.K1;
    const TCheckCustomer* c = customers.value(r.K1, &unknown);
    CheckInvoice(r, *c, d.Header.NisuNaplaceniDo, out);
  }
  CheckSpellings(d, out);
  return out;
}

namespace {

// The header into d, and with `customersAndInvoices` its customers and invoices too (else
// d keeps those it has).
bool ReadCheckData(TKavrelCore& core, TCheckData& d, bool customersAndInvoices, QString* error) {
  d.Header = TCheckHeader();
  if (customersAndInvoices) {
    d.Customers.clear();
    d.Invoices.clear();
  }
  // Straight on the Firebird client: the Qt driver spent two seconds of CPU on the 200,000
  // rows of a 100,000-invoice report, most of it around the values rather than in them.
  TFW_FastTransaction t(core.Fw.Connection);
  QString e;
  auto failed = [&e, error] {
    if (error) *error = QStringLiteral("Podaci izvještaja ne mogu se pročitati: ") + e;
    return false;
  };
  if (!t.Start(&e)) return failed();
  auto rows = [&t, &e](const char* sql, const auto& each) {
    TFW_FastQuery q(t);
    if (!q.Prepare(QString::fromLatin1(sql), &e) || !q.Exec(&e)) return false;
    for (; !q.Eof();) {
      each(q);
      if (!q.Next(&e)) return false;
    }
    return true;
  };
  // The single-row tables: their first row, as the writer takes it.
  auto firstRow = [&rows](const char* sql, const auto& take) {
    bool first = true;
    return rows(sql, [&](const TFW_FastQuery& q) {
      if (std::exchange(first, false)) take(q);
    });
  };
  using Q = TFW_FastQuery;
  TCheckHeader& h = d.Header;
  const bool ok =
      firstRow("select datumod, datumdo from razdoblje",
               [&](const Q& q) {
                 h.DatumOd = CheckDate(q.Value(0));
                 h.DatumDo = CheckDate(q.Value(1));
               }) &&
      firstRow("select nadan, nisunaplacenido from zaglavlje",
               [&](const Q& q) {
                 h.NaDan = CheckDate(q.Value(0));
                 h.NisuNaplaceniDo = CheckDate(q.Value(1));
               }) &&
      firstRow("select oib, naziv, ime, prezime from porezniobveznik",
               [&](const Q& q) {
                 h.HasTaxpayer = true;
                 h.Oib = q.Value(0).toString();
                 h.Naziv = q.Value(1).toString();
                 h.Ime = q.Value(2).toString();
                 h.Prezime = q.Value(3).toString();
               }) &&
      firstRow("select telefon, fax from izvjescesastavio",
               [&](const Q& q) {
                 h.Telefon = q.Value(0).toString();
                 h.Fax = q.Value(1).toString();
               }) &&
      firstRow("select R6, R7, R8, R9, R10 from tijelo",
               [&](const Q& q) {
                 for (int i = 0; i < 5; ++i) h.Totals[i] = AmountAt(q, i);
               }) &&
      (!customersAndInvoices ||
       (rows("select K1, K2, K3, K4, K5, K6, K7, K8, K9 from kupac order by K1",
             [&](const Q& q) {
               d.Customers.push_back({q.Value(0).toLongLong(), CheckInt(q.Value(1)),
                                      q.Value(2).toString(), q.Value(3).toString()});
               for (int i = 0; i < 5; ++i) d.Customers.back().Totals[i] = AmountAt(q, 4 + i);
             }) &&
        // In the form's order of customers; within one, as stored.
        rows("select K1, R2, R3, R4, R6, R7, R8, R9 from racun_copy order by K1", [&](const Q& q) {
          d.Invoices.push_back({q.Value(0).toLongLong(), q.Value(1).toString(),
                                CheckDate(q.Value(2)), CheckDate(q.Value(3)), AmountAt(q, 4),
                                AmountAt(q, 5), AmountAt(q, 6), AmountAt(q, 7)});
        })));
  t.Rollback();
  return ok ? true : failed();
}

}  // namespace

bool LoadCheckData(TKavrelCore& core, TCheckData& d, QString* error) {
  return ReadCheckData(core, d, true, error);
}

bool LoadCheckHeader(TKavrelCore& core, TCheckData& d, QString* error) {
  return ReadCheckData(core, d, false, error);
}

Findings CheckReport(TKavrelCore& core) {
  Findings out = core.LoadFindings;
  auto fail = [&out](const QString& why) {
    Finding f;
    f.Level = Severity::Error;
    f.Problem = why;
    f.Fix = QStringLiteral("Ponovno učitajte izvještaj pa ponovite provjeru.");
    out.push_back(std::move(f));
  };

  // The document first: it connects the project and stamps the metadata the file gets.
  core.CheckedDocument.clear();
  QByteArray xml;
  StepResult built;
  // The document's reads give the rules their customers and invoices.
  TCheckData data;
  // The schema checks the document while it is built and while the rules run.
  SchemaCheckInBackground schemaCheck(SchemaFileIn(core.Fw.Info.AppFolder));
  try {
    built = BuildXmlDocument(core, xml, &data, &schemaCheck);
  } catch (const TKavrelError& e) {
    built = StepResult::Failed(e.Message());
  }
  core.StepName = QStringLiteral("Check");
  if (built.IsFailed()) {
    core.LogLine(QStringLiteral("document not built: ") + built.Message);
    fail(QStringLiteral("Provjera nije dovršena: ") + built.Message);
    core.LogLine(QStringLiteral("-------------"));
    return out;
  }

  core.LogLine(QStringLiteral("Rules"));
  QString error;
  Findings rules;
  if (ReadCheckData(core, data, !built.IsDone(), &error))
    rules = CheckRules(data);
  else
    fail(error);
  for (Finding& f : CheckLoadedCustomers(core.Catalogue)) rules.push_back(std::move(f));
  for (Finding& f : CheckLoadedAmounts(core.Catalogue)) rules.push_back(std::move(f));
  for (Finding& f : CheckLoadedTotals(core.Catalogue, data)) rules.push_back(std::move(f));
  // Lines without their customer's kind or tax number are named with their rows; the customer
  // they make up is not named again for its empty fields.
  Findings blankLines = CheckLoadedTaxNumbers(core.Catalogue);
  // Findings are matched by the customer's tax number and name, never by their texts.
  auto customerKey = [](const QString& taxNumber, const QString& name) {
    return taxNumber.trimmed() + QLatin1Char('\n') + name.trimmed();
  };
  auto keyOf = [&](const Finding& f) {
    return customerKey(f.CustomerTaxNumber, f.CustomerName) + QLatin1Char('\n') + f.Invoice +
           QLatin1Char('\n') + f.Field;
  };
  QSet<QString> customersOfBlankLines;
  if (!blankLines.empty())
    for (const TCheckCustomer& c : data.Customers)
      if (!c.K2 || c.K3.trimmed().isEmpty()) customersOfBlankLines.insert(customerKey(c.K3, c.K4));
  const QSet<QString> customerFields = {
      FieldCaption(QStringLiteral("Kupac"), QStringLiteral("K2")),
      FieldCaption(QStringLiteral("Kupac"), QStringLiteral("K3")),
      FieldCaption(QStringLiteral("Kupac"), QStringLiteral("K4"))};

  Findings schema;
  if (built.IsStopped()) {
    fail(QStringLiteral("Provjera je zaustavljena prije kraja."));
  } else {
    core.LogLine(QStringLiteral("Schema"));
    // Remembered: the writer checks this document again when it writes it.
    schema = schemaCheck.Finish(xml, true);
  }

  // A schema error on what a rule already named says it again, less clearly.
  QSet<QString> named;
  QSet<QString> customersWithErrors;
  bool invoiceErrors = false;
  for (const Finding& f : rules) {
    named.insert(keyOf(f));
    if (f.Level == Severity::Error && !f.Invoice.isEmpty()) {
      customersWithErrors.insert(customerKey(f.CustomerTaxNumber, f.CustomerName));
      invoiceErrors = true;
    }
  }
  // A value the load refused is empty in the database: the rule or the schema that finds it
  // empty says the load's error again, without the value. The customer is matched by name
  // (a refused tax number is empty in the database); a customer's own field (its name) by
  // its tax number.
  auto refusedKey = [](const Finding& f) {
    return f.CustomerName.trimmed() + QLatin1Char('\n') + f.Invoice + QLatin1Char('\n') + f.Field;
  };
  auto customerFieldKey = [](const QString& taxNumber, const QString& field) {
    return taxNumber.trimmed() + QLatin1Char('\n') + field;
  };
  QSet<QString> refused, refusedOfCustomer;
  for (const Finding& f : core.LoadFindings) {
    if (f.Level != Severity::Error) continue;
    refused.insert(refusedKey(f));
    if (!f.CustomerTaxNumber.trimmed().isEmpty())
      refusedOfCustomer.insert(customerFieldKey(f.CustomerTaxNumber, f.Field));
  }
  auto sayingItAgain = [&](const Finding& f) {
    if (!f.Value.isEmpty()) return false;
    if (refused.contains(refusedKey(f))) return true;
    if (f.Invoice.isEmpty() && customerFields.contains(f.Field) &&
        customersOfBlankLines.contains(customerKey(f.CustomerTaxNumber, f.CustomerName)))
      return true;
    return f.Invoice.isEmpty() && !f.CustomerTaxNumber.trimmed().isEmpty() &&
           refusedOfCustomer.contains(customerFieldKey(f.CustomerTaxNumber, f.Field));
  };
  rules.erase(std::remove_if(rules.begin(), rules.end(), sayingItAgain), rules.end());
  schema.erase(std::remove_if(schema.begin(), schema.end(), sayingItAgain), schema.end());
  Findings own = std::move(rules);
  own.insert(own.begin(), std::make_move_iterator(blankLines.begin()),
             std::make_move_iterator(blankLines.end()));
  // The taxpayer's name missing (or given both ways) is a rule's finding; the schema would say
  // it again as the address standing where the name should be.
  const QSet<QString> taxpayerName = {
      FieldCaption("PorezniObveznik", "Naziv"), FieldCaption("PorezniObveznik", "Ime"),
      FieldCaption("PorezniObveznik", "Prezime"), FieldCaption("PorezniObveznik", "Adresa")};
  bool taxpayerNamed = false;
  for (const Finding& f : own)
    taxpayerNamed = taxpayerNamed || (f.Customer.isEmpty() && taxpayerName.contains(f.Field) &&
                                      f.Level == Severity::Error);
  for (Finding& f : schema) {
    if (named.contains(keyOf(f))) continue;
    if (taxpayerNamed && f.Value.isEmpty() && taxpayerName.contains(f.Field)) continue;
    const bool ofCustomer = !f.CustomerTaxNumber.isEmpty() || !f.CustomerName.isEmpty();
    if (IsTotal(f) &&
        (ofCustomer ? customersWithErrors.contains(customerKey(f.CustomerTaxNumber, f.CustomerName))
                    : invoiceErrors))
      continue;
    own.push_back(std::move(f));
  }
  // After the load's findings, the check's own: errors first, each kind in the order found.
  std::stable_sort(own.begin(), own.end(), [](const Finding& a, const Finding& b) {
    return a.Level == Severity::Error && b.Level != Severity::Error;
  });
  out.insert(out.end(), std::make_move_iterator(own.begin()), std::make_move_iterator(own.end()));
  if (built.IsDone()) core.CheckedDocument = std::move(xml);
  core.LogLine(QStringLiteral("%1 errors, %2 warnings")
                   .arg(CountOf(out, Severity::Error))
                   .arg(CountOf(out, Severity::Warning)));
  core.LogLine(QStringLiteral("-------------"));
  return out;
}

}  // namespace kavrel
