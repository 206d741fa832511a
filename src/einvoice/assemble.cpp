/*
 * Turns parsed e-invoices and payments into report lines for the invoices still unpaid, along with
 * findings, counters and the seller's details. Assemble builds a TAssembler, whose constructor
 * reads each document into a TInv with amounts in cents, and Run then takes those records through
 * a fixed series of passes. Corrections redirect to the invoice that replaces another, credit
 * notes lower amounts, payments are matched by reference or number, and what remains open becomes
 * lines. The passes share the TInv vector and refer to invoices by their position in it, so it
 * must not be reordered or resized after construction.
 */
#include "einvoice/assemble.h"

#include <QDir>
#include <QHash>
#include <QSet>
#include <algorithm>
#include <numeric>

#include "einvoice/money.h"

namespace kavrel::einv {

namespace {

const QString kEur = QStringLiteral("EUR");

// One record per document, at the same position as in the input. A rejected document stays in
// place with Usable false, so positions remain valid. Doc points into the caller's vector. Net and
// Vat start as the document's amounts and are lowered later by credit notes.
struct TInv {
  const TUblDocument* Doc = nullptr;
  QString Place;
  bool Usable = false;
  bool Credit = false;
  bool Correction = false;
  qint64 Net = 0, Vat = 0, Prepaid = 0;
  QDate Issue, Due;
  QString DueText;  // as written, when it is no date
  // Position of the correction that takes this invoice's place, or -1. That correction may itself
  // be replaced, so follow the link with Resolve.
  int ReplacedBy = -1;
  bool CreditedBy = false;
  qint64 Applied = 0;       // every payment matched so far
  qint64 PaidByCutOff = 0;  // of them, booked by NisuNaplaceniDo
  qint64 Total() const { return Net + Vat; }
  // Counts all matched payments, including those after the cut-off, so that a later payment is
  // compared with what earlier ones really left. Net 100.00, VAT 25.00, prepaid 20.00 and applied
  // 30.00 leave 75.00; an overpayment makes it negative.
  qint64 Open() const { return Net + Vat - Prepaid - Applied; }
};

// The test for empty is needed because std::all_of is true for an empty range.
bool AllDigits(const QString& s) {
  return !s.isEmpty() && std::all_of(s.begin(), s.end(), [](QChar c) { return c.isDigit(); });
}

// "HR" and 11 digits, or 11 digits: the OIB.
QString OibOf(const QString& text) {
  // Blanks and letter case do not matter: "hr 12345678901" gives "12345678901". Only the shape is
  // tested, not the check digit.
  const QString k = ReferenceKey(text);
  if (k.size() == 13 && k.startsWith(QLatin1String("HR")) && AllDigits(k.mid(2))) return k.mid(2);
  if (k.size() == 11 && AllDigits(k)) return k;
  return QString();
}

// The first identifier shaped like an OIB wins, VAT number before legal id. The endpoint is
// consulted last and only under the one scheme, since under another scheme 11 digits could be a
// different kind of number.
QString SellerOib(const TUblParty& p) {
  for (const QString& id : {p.VatId, p.LegalId}) {
    const QString oib = OibOf(id);
    if (!oib.isEmpty()) return oib;
  }
  if (p.EndpointScheme == QLatin1String("9934")) return OibOf(p.EndpointId);
  return QString();
}

// Greece appears both as EL, its VAT prefix, and as GR, its country code. HR is absent because
// Croatian numbers are recognised earlier, as an OIB.
const char* const kEuPrefixes[] = {"AT", "BE", "BG", "CY", "CZ", "DE", "DK", "EE", "EL", "GR",
                                   "ES", "FI", "FR", "HU", "IE", "IT", "LT", "LU", "LV", "MT",
                                   "NL", "PL", "PT", "RO", "SE", "SI", "SK", "XI"};

// A loose test of shape, not of each country's format: a known prefix and a letter or digit right
// after it, so "DE-123" is refused. The key must already be normalised by ReferenceKey.
bool EuVatNumber(const QString& key) {
  if (key.size() < 4) return false;
  for (const char* p : kEuPrefixes)
    if (key.startsWith(QLatin1String(p))) return key[2].isDigit() || key[2].isLetter();
  return false;
}

// "Ulica Ivana Gundulića 24a" -> street and number.
void SplitStreet(const QString& street, QString* name, QString* number) {
  const QString s = street.simplified();
  const qsizetype space = s.lastIndexOf(QLatin1Char(' '));
  // The last word is the house number only when it starts with a digit and has at most 10
  // characters. "Ilica, 12" gives "Ilica" and "12", while "Ilica 24 a" stays whole as the street.
  // simplified() leaves no trailing blank, so a character always follows the space.
  if (space > 0 && s[space + 1].isDigit() && s.size() - space - 1 <= 10) {
    *name = s.left(space).trimmed();
    if (name->endsWith(QLatin1Char(','))) name->chop(1);
    *number = s.mid(space + 1);
  } else {
    *name = s;
    number->clear();
  }
}

QString Place(const TAssembleOptions& o, const TUblDocument& d) {
  const QString rel = o.Root.isEmpty() ? d.File : QDir(o.Root).relativeFilePath(d.File);
  return d.Line > 1
             ? QStringLiteral("e-račun %1, redak %2").arg(QDir::toNativeSeparators(rel)).arg(d.Line)
             : QStringLiteral("e-račun %1").arg(QDir::toNativeSeparators(rel));
}

QString PaymentPlace(const TPayment& p) {
  const QString name = QDir::toNativeSeparators(p.File);
  // The wording follows the data: a payment that names an invoice is described as a row of the
  // payments table, one without a number but with a file as a row of a bank statement.
  return p.InvoiceNumber.isEmpty() && !p.File.isEmpty()
             ? QStringLiteral("izvod %1, redak %2").arg(name).arg(p.Line)
             : QStringLiteral("uplate %1, redak %2").arg(name).arg(p.Line);
}

QString PaymentWords(const TPayment& p) {
  QString s = QStringLiteral("uplata od %1, %2 %3")
                  .arg(DateLocal(p.BookingDate), CentsLocal(p.Cents),
                       p.Currency.isEmpty() ? kEur : p.Currency);
  if (!p.Payer.isEmpty()) s += QStringLiteral(", uplatitelj %1").arg(p.Payer);
  if (!p.References.isEmpty())
    s += QStringLiteral(", poziv na broj \"%1\"").arg(p.References.join(QStringLiteral("\", \"")));
  if (!p.InvoiceNumber.isEmpty()) s += QStringLiteral(", račun \"%1\"").arg(p.InvoiceNumber);
  s += p.Text.isEmpty() ? QStringLiteral(", bez opisa")
                        : QStringLiteral(", opis \"%1\"").arg(p.Text.left(200));
  return s;
}

// "HR01" then the rest: the model and the reference, the model's "-" or blank dropped.
bool SplitModel(const QString& key, QString* model, QString* rest) {
  // Expects a key from ReferenceKey, with blanks already gone: "HR01-1234" gives "HR01" and
  // "1234". A bare "HR01" succeeds with an empty rest, which callers test for. On false the
  // outputs are left untouched.
  if (key.size() < 4 || !key.startsWith(QLatin1String("HR")) || !key[2].isDigit() ||
      !key[3].isDigit())
    return false;
  *model = key.left(4);
  *rest = key.mid(4);
  while (rest->startsWith(QLatin1Char('-'))) rest->remove(0, 1);
  return true;
}

// The words of a remittance text that may be a reference or a number, and each two
// neighbours written together ("HR01 1234-2024").
QStringList Candidates(const QString& text) {
  // For "HR01 1234-2024" the result is "HR01", "HR011234-2024" and "1234-2024". The joined form is
  // what matches a reference key, because keys contain no blanks.
  QStringList words;
  QString cur;
  // Trims punctuation at the ends only, so "12/1." becomes "12/1" while separators inside a number
  // survive.
  auto flush = [&] {
    while (!cur.isEmpty() && QStringLiteral(".-/:,").contains(cur.back())) cur.chop(1);
    while (!cur.isEmpty() && QStringLiteral(".-/:,").contains(cur.front())) cur.remove(0, 1);
    if (!cur.isEmpty()) words << cur;
    cur.clear();
  };
  for (QChar c : text.toUpper()) {
    if (c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('/') ||
        c == QLatin1Char('.') || c == QLatin1Char('_'))
      cur += c;
    else
      flush();
  }
  // The last word has no separator after it to trigger the flush.
  flush();
  QStringList out;
  for (qsizetype i = 0; i < words.size(); ++i) {
    out << words[i];
    if (i + 1 < words.size()) out << words[i] + words[i + 1];
  }
  return out;
}

// Keeps ordinary words and very short numbers in free text from hitting an invoice by chance. An
// invoice numbered "7" is therefore found only through an explicit invoice number or a reference.
bool Worth(const QString& key) {
  return key.size() >= 3 &&
         std::any_of(key.begin(), key.end(), [](QChar c) { return c.isDigit(); });
}

class TAssembler {
 public:
  // Sizing the vector once up front gives each document its final position. The options are held
  // by reference and must outlive the object.
  TAssembler(const std::vector<TUblDocument>& docs, const TAssembleOptions& o) : o_(o) {
    invs_.resize(docs.size());
    for (size_t i = 0; i < docs.size(); ++i) Read(docs[i], invs_[i]);
  }

  // The order matters: corrections and credit notes look invoices up by number, credit notes must
  // land on the correction rather than the replaced invoice, and payments must see amounts already
  // lowered by credit notes. The result is moved out, so Run can be called only once per object.
  TAssembled Run(const std::vector<TPayment>& payments) {
    IndexInvoices();
    ApplyCorrections();
    ApplyCreditNotes();
    IndexReferences();
    ApplyPayments(payments);
    MakeLines();
    TakeSeller();
    return std::move(out_);
  }

 private:
  void Add(bool error, const QString& place, const QString& term, const QString& invoice,
           const QString& value, const QString& problem, const QString& fix,
           const QString& customer = QString()) {
    TEFinding f;
    f.Error = error;
    f.Place = place;
    f.Term = term;
    f.Invoice = invoice;
    f.Customer = customer;
    f.Value = value;
    f.Problem = problem;
    f.Fix = fix;
    out_.Findings.push_back(std::move(f));
  }

  // An amount of the document; false (after a finding) when it cannot be read.
  bool Amount(const TInv& inv, const QString& text, const char* term, qint64* cents,
              bool required) {
    *cents = 0;
    // A missing optional amount reads as 0 without a finding, while a missing required one is
    // reported and returns false.
    if (text.isEmpty()) {
      if (required)
        Add(true, inv.Place, QLatin1String(term), inv.Doc->Id, QString(),
            QStringLiteral("nije naveden; račun nije u izvještaju."),
            QStringLiteral("Zatražite ispravan e-račun od izdavatelja programa za e-račune."));
      return !required;
    }
    bool rounded = false;
    if (!ParseCents(text, cents, &rounded)) {
      Add(true, inv.Place, QLatin1String(term), inv.Doc->Id, text,
          QStringLiteral("nije iznos; račun nije u izvještaju."),
          QStringLiteral("Provjerite e-račun."));
      return false;
    }
    // Rounding is only a warning: the rounded amount is used and the result is still true.
    if (rounded)
      Add(false, inv.Place, QLatin1String(term), inv.Doc->Id, text,
          QStringLiteral("ima više od dvije decimale; zaokružen je na %1.").arg(CentsLocal(*cents)),
          QStringLiteral("Provjerite iznos u izvještaju."));
    return true;
  }

  // Each early return leaves Usable false, which keeps the document out of all later passes. It
  // has already been counted by kind by then, so the three counters cover rejected documents too.
  void Read(const TUblDocument& d, TInv& inv) {
    inv.Doc = &d;
    inv.Place = Place(o_, d);
    inv.Credit = d.CreditNoteDocument || d.TypeCode.trimmed() == QLatin1String("381");
    inv.Correction = !inv.Credit && d.TypeCode.trimmed() == QLatin1String("384");
    if (inv.Credit)
      ++out_.CreditNotes;
    else if (inv.Correction)
      ++out_.Corrections;
    else
      ++out_.Invoices;
    const QString fix = QStringLiteral("Zatražite ispravan e-račun od izdavatelja.");
    if (d.Id.isEmpty()) {
      Add(true, inv.Place, QStringLiteral("BT-1 broj računa"), QString(), QString(),
          QStringLiteral("nije naveden; dokument nije u izvještaju."), fix);
      return;
    }
    inv.Issue = ParseIsoDate(d.IssueDate);
    if (!inv.Issue.isValid()) {
      Add(true, inv.Place, QStringLiteral("BT-2 datum izdavanja"), d.Id, d.IssueDate,
          QStringLiteral("nije datum; dokument nije u izvještaju."), fix);
      return;
    }
    const QString currency = d.DocumentCurrency.trimmed().toUpper();
    if (currency != kEur) {
      Add(true, inv.Place, QStringLiteral("BT-5 valuta"), d.Id, d.DocumentCurrency,
          currency.isEmpty()
              ? QStringLiteral("nije navedena; dokument nije u izvještaju.")
              : QStringLiteral("nije euro: iznosi se ne mogu uzeti u izvještaj bez tečaja; "
                               "dokument nije u izvještaju."),
          QStringLiteral("Upišite račun u izvještaj ručno, u eurima."));
      return;
    }
    if (!Amount(inv, d.TaxExclusive, "BT-109 iznos bez PDV-a", &inv.Net, true)) return;
    // BT-110: the TaxTotal in the document's currency (a second one, BT-111, is in the
    // currency of the VAT return).
    const TTaxTotal* vat = nullptr;
    for (const TTaxTotal& t : d.TaxTotals)
      if (t.Currency.trimmed().toUpper() == currency) vat = vat ? vat : &t;
    // A single tax total without a currency is accepted as being in the document's currency. With
    // no suitable total at all, Vat stays 0 and the comparison below reports it as not given.
    if (!vat && d.TaxTotals.size() == 1 && d.TaxTotals[0].Currency.isEmpty()) vat = &d.TaxTotals[0];
    if (vat && !Amount(inv, vat->Amount, "BT-110 iznos PDV-a", &inv.Vat, true)) return;
    qint64 inclusive = 0;
    if (!Amount(inv, d.TaxInclusive, "BT-112 iznos s PDV-om", &inclusive, false)) return;
    // A mismatch is reported as an error but does not reject the document. With 100.00 net, 25.00
    // VAT and a stated total of 124.99, the report works with 125.00. A missing total is reported
    // the same way.
    if (d.TaxInclusive.isEmpty() || inclusive != inv.Net + inv.Vat)
      Add(true, inv.Place, QStringLiteral("BT-112 iznos s PDV-om"), d.Id, d.TaxInclusive,
          QStringLiteral("ne odgovara zbroju iznosa bez PDV-a (BT-109, %1) i PDV-a (BT-110, "
                         "%2): %3.")
              .arg(CentsLocal(inv.Net), vat ? CentsLocal(inv.Vat) : QStringLiteral("nije naveden"),
                   CentsLocal(inv.Net + inv.Vat)),
          QStringLiteral("U izvještaj su uzeti BT-109 i BT-110; provjerite e-račun s "
                         "izdavateljem."),
          d.Buyer.ShownName());
    if (!Amount(inv, d.Prepaid, "BT-113 plaćeno unaprijed", &inv.Prepaid, false)) inv.Prepaid = 0;
    const QString due = d.DueDate.isEmpty() ? d.PaymentDueDate : d.DueDate;
    inv.Due = ParseIsoDate(due);
    // A missing or unreadable due date does not reject the document. The text is kept so that
    // MakeLines can report it, and only if the invoice ends up in the report.
    if (!inv.Due.isValid()) inv.DueText = due;
    inv.Usable = true;
  }

  void IndexInvoices() {
    for (size_t i = 0; i < invs_.size(); ++i) {
      TInv& inv = invs_[i];
      // Credit notes stay out of the number index, so one that shares its number with an invoice
      // is not taken for a duplicate and cannot be found as a payment's target.
      if (!inv.Usable || inv.Credit) continue;
      const QString key = ReferenceKey(inv.Doc->Id);
      const auto it = numbers_.constFind(key);
      if (it != numbers_.constEnd()) {
        const TInv& first = invs_[static_cast<size_t>(*it)];
        Add(true, inv.Place, QStringLiteral("BT-1 broj računa"), inv.Doc->Id, inv.Doc->Id,
            QStringLiteral("isti broj ima i %1; uzet je samo prvi.").arg(first.Place),
            QStringLiteral("Uklonite kopiju iz mape ili provjerite brojeve računa."),
            inv.Doc->Buyer.ShownName());
        // The first document in input order keeps the number. The copy becomes unusable, so its
        // amount is not counted twice and its payment references are not indexed.
        inv.Usable = false;
        continue;
      }
      numbers_.insert(key, static_cast<int>(i));
    }
  }

  // Follows the chain of corrections: if A is replaced by B and B by C, A gives C. A position of
  // -1 comes back unchanged, and the counter stops the walk after 1000 steps.
  int Resolve(int i) const {
    for (int guard = 0; i >= 0 && invs_[static_cast<size_t>(i)].ReplacedBy >= 0 && guard < 1000;
         ++guard)
      i = invs_[static_cast<size_t>(i)].ReplacedBy;
    return i;
  }

  int FindNumber(const QString& number) const {
    const auto it = numbers_.constFind(ReferenceKey(number));
    return it == numbers_.constEnd() ? -1 : Resolve(*it);
  }

  void ApplyCorrections() {
    for (size_t i = 0; i < invs_.size(); ++i) {
      TInv& inv = invs_[i];
      if (!inv.Usable || !inv.Correction) continue;
      int target = -1;
      for (const QString& ref : inv.Doc->BillingReferences) {
        const auto it = numbers_.constFind(ReferenceKey(ref));
        // A correction that lists its own number is not its own target; the search goes on to the
        // next reference.
        if (it != numbers_.constEnd() && *it != static_cast<int>(i)) {
          target = *it;
          break;
        }
      }
      if (target < 0 || Resolve(target) == static_cast<int>(i)) {
        Add(false, inv.Place, QStringLiteral("BT-25 referenca na prethodni račun"), inv.Doc->Id,
            inv.Doc->BillingReferences.join(QStringLiteral(", ")),
            inv.Doc->BillingReferences.isEmpty()
                ? QStringLiteral("ispravak računa (384) ne navodi koji račun ispravlja; uzet je "
                                 "kao zaseban račun.")
                : QStringLiteral("ispravak računa (384) navodi račun kojeg nema u mapi; uzet je "
                                 "kao zaseban račun."),
            QStringLiteral("Provjerite nije li ispravljeni račun u izvještaju dvaput."),
            inv.Doc->Buyer.ShownName());
        continue;
      }
      // The replaced invoice keeps its entry in the number index. MakeLines skips it because of
      // this link, while credit notes and payments naming the old number reach the correction
      // through Resolve.
      invs_[static_cast<size_t>(target)].ReplacedBy = static_cast<int>(i);
    }
  }

  // A credit note is applied only when it names exactly one known invoice. With several, the split
  // between them is unknown, so it is reported and none of them is changed.
  void ApplyCreditNotes() {
    for (TInv& cn : invs_) {
      if (!cn.Usable || !cn.Credit) continue;
      const QStringList& refs = cn.Doc->BillingReferences;
      const QString term = QStringLiteral("BT-25 referenca na prethodni račun");
      const QString who = cn.Doc->Buyer.ShownName();
      if (refs.isEmpty()) {
        Add(false, cn.Place, term, cn.Doc->Id, QString(),
            QStringLiteral("odobrenje %1 (%2) ne navodi račun na koji se odnosi; nije "
                           "uračunato.")
                .arg(cn.Doc->Id, CentsLocal(cn.Total())),
            QStringLiteral("Umanjite račun na koji se odnosi ručno, ili zatražite odobrenje s "
                           "referencom."),
            who);
        continue;
      }
      if (refs.size() > 1) {
        Add(false, cn.Place, term, cn.Doc->Id, refs.join(QStringLiteral(", ")),
            QStringLiteral("odobrenje %1 navodi više računa (%2); ne zna se koliko umanjuje "
                           "koji, nije uračunato.")
                .arg(cn.Doc->Id, refs.join(QStringLiteral(", "))),
            QStringLiteral("Umanjite račune ručno."), who);
        continue;
      }
      const int target = FindNumber(refs.first());
      if (target < 0) {
        Add(false, cn.Place, term, cn.Doc->Id, refs.first(),
            QStringLiteral("odobrenje %1 odnosi se na račun %2 kojeg nema u mapi e-računa; nije "
                           "uračunato.")
                .arg(cn.Doc->Id, refs.first()),
            QStringLiteral("Dodajte račun %1 u mapu ili ga umanjite ručno.").arg(refs.first()),
            who);
        continue;
      }
      // A credit note issued after the cut-off is left out without a finding, since the report
      // shows the balance as of that day. One issued on the day itself still counts.
      if (o_.NisuNaplaceniDo.isValid() && cn.Issue > o_.NisuNaplaceniDo) continue;
      TInv& inv = invs_[static_cast<size_t>(target)];
      // Net and VAT are lowered separately because the report shows both: 100.00 + 25.00 less
      // 40.00 + 10.00 leaves 60.00 + 15.00. The total may reach zero or less, which MakeLines
      // handles.
      inv.Net -= cn.Net;
      inv.Vat -= cn.Vat;
      inv.CreditedBy = true;
    }
  }

  void IndexReferences() {
    for (size_t i = 0; i < invs_.size(); ++i) {
      const TInv& inv = invs_[i];
      if (!inv.Usable || inv.Credit) continue;
      for (const QString& id : inv.Doc->PaymentIds) {
        const QString key = ReferenceKey(id);
        if (key.isEmpty()) continue;
        // The id "HR01 1234" is filed in full as "HR011234" and, without its model, as "1234", so
        // a payer who leaves out the model is still matched. Positions are stored unresolved;
        // Collect resolves them.
        Put(refs_, key, static_cast<int>(i));
        QString model, rest;
        if (SplitModel(key, &model, &rest) && !rest.isEmpty()) Put(refParts_, rest, int(i));
      }
    }
  }

  static void Put(QHash<QString, QList<int>>& map, const QString& key, int i) {
    QList<int>& list = map[key];
    if (!list.contains(i)) list << i;
  }

  // The invoices (resolved to what replaced them) a list names.
  void Collect(const QHash<QString, QList<int>>& map, const QString& key, QList<int>& into) const {
    const auto it = map.constFind(key);
    if (it == map.constEnd()) return;
    for (int i : *it) {
      // Resolving before the duplicate test makes a payment that names both an invoice and its
      // correction count as naming one invoice, not two.
      const int r = Resolve(i);
      if (!into.contains(r)) into << r;
    }
  }

  void CollectNumber(const QString& key, QList<int>& into) const {
    const auto it = numbers_.constFind(key);
    if (it == numbers_.constEnd()) return;
    const int r = Resolve(*it);
    if (!into.contains(r)) into << r;
  }

  // Goes from the most to the least reliable clue and stops at the first kind that finds
  // something. An explicit invoice number is final: if it is unknown, the references and the text
  // are not tried.
  QList<int> Match(const TPayment& p) const {
    QList<int> found;
    if (!p.InvoiceNumber.isEmpty()) {
      CollectNumber(ReferenceKey(p.InvoiceNumber), found);
      return found;
    }
    for (const QString& ref : p.References) {
      const QString key = ReferenceKey(ref);
      QString model, rest;
      if (SplitModel(key, &model, &rest)) {
        if (model == QLatin1String("HR99") || rest.isEmpty()) continue;
        // The full reference is tried first, then the part after the model, then that part as an
        // invoice number. Each looser lookup runs only while nothing has been found.
        Collect(refs_, key, found);
        if (found.isEmpty()) Collect(refParts_, rest, found);
        if (found.isEmpty()) CollectNumber(rest, found);
      } else {
        Collect(refs_, key, found);
        if (found.isEmpty()) Collect(refParts_, key, found);
        if (found.isEmpty()) CollectNumber(key, found);
      }
    }
    if (!found.isEmpty()) return found;
    const QStringList words = Candidates(p.Text);
    // Payment references are tried for all words before any word is tried as an invoice number, so
    // a number that happens to occur in the text cannot add a second invoice to a reference match.
    for (const QString& w : words)
      if (Worth(w)) {
        Collect(refs_, w, found);
        Collect(refParts_, w, found);
      }
    if (!found.isEmpty()) return found;
    for (const QString& w : words)
      if (Worth(w)) CollectNumber(w, found);
    return found;
  }

  void Unplaced(const TPayment& p, const QString& problem, const QString& fix) {
    Add(false, PaymentPlace(p), QString(), QString(), QString(),
        PaymentWords(p) + QStringLiteral(": ") + problem, fix, p.Payer);
  }

  void ApplyPayments(const std::vector<TPayment>& payments) {
    // Positions are sorted because the payments are const. Going by booking date lets earlier
    // payments use up the open amount first, so an overpayment is reported on the later one; the
    // stable sort keeps same-day payments in input order.
    std::vector<size_t> order(payments.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
      return payments[a].BookingDate < payments[b].BookingDate;
    });
    const QString manual = QStringLiteral(
        "Ako uplata plaća račun iz izvještaja, upišite je u tablicu uplata (broj računa, datum, "
        "iznos) i ponovite učitavanje.");
    for (size_t k : order) {
      const TPayment& p = payments[k];
      ++out_.Payments;
      if (!p.Currency.isEmpty() && p.Currency.trimmed().toUpper() != kEur) {
        ++out_.Unmatched;
        Unplaced(p, QStringLiteral("nije u eurima; nije povezana s računom."), manual);
        continue;
      }
      const QList<int> found = Match(p);
      // Without a valid cut-off date each payment counts, and one booked on the cut-off day counts
      // too. Late payments are still matched, but only to lower the open amount, not what the
      // report shows as paid.
      const bool counts = !o_.NisuNaplaceniDo.isValid() || p.BookingDate <= o_.NisuNaplaceniDo;
      if (!counts) ++out_.Late;
      auto apply = [&](TInv& inv, qint64 cents) {
        inv.Applied += cents;
        if (counts) inv.PaidByCutOff += cents;
      };
      if (found.isEmpty()) {
        ++out_.Unmatched;
        Unplaced(p,
                 QStringLiteral("ne navodi nijedan račun iz mape (ni poziv na broj ni broj "
                                "računa); nije uračunata."),
                 manual);
        continue;
      }
      if (found.size() == 1) {
        TInv& inv = invs_[static_cast<size_t>(found.first())];
        // Read before apply changes it. The whole payment is booked even when it exceeds the open
        // amount: 80.00 against 75.00 open is reported as 5.00 overpaid, and against an invoice
        // already settled as 80.00 overpaid.
        const qint64 open = inv.Open();
        apply(inv, p.Cents);
        ++out_.Matched;
        if (p.Cents > open)
          Add(false, PaymentPlace(p), QString(), inv.Doc->Id, QString(),
              PaymentWords(p) +
                  QStringLiteral(": plaća račun %1 koji je otvoren još samo %2; preplata %3.")
                      .arg(inv.Doc->Id, CentsLocal(std::max<qint64>(open, 0)),
                           CentsLocal(p.Cents - std::max<qint64>(open, 0))),
              QStringLiteral("Provjerite uplatu; račun se vodi kao plaćen."),
              inv.Doc->Buyer.ShownName());
        continue;
      }
      qint64 sum = 0;
      bool allOpen = true;
      QStringList numbers;
      for (int i : found) {
        const TInv& inv = invs_[static_cast<size_t>(i)];
        sum += inv.Open();
        allOpen = allOpen && inv.Open() > 0;
        numbers << inv.Doc->Id;
      }
      // All or nothing: with 75.00 and 50.00 open, a payment of 125.00 settles both and one of
      // 120.00 changes neither. allOpen is needed because an overpaid invoice's negative balance
      // could otherwise make the sum fit.
      if (allOpen && sum == p.Cents) {
        for (int i : found) {
          TInv& inv = invs_[static_cast<size_t>(i)];
          apply(inv, inv.Open());
        }
        ++out_.Matched;
        ++out_.Split;
        continue;
      }
      ++out_.Ambiguous;
      Unplaced(p,
               QStringLiteral("navodi više računa (%1) kojima otvoreni iznosi zajedno (%2) nisu "
                              "jednaki uplati; ne zna se koliko plaća koji, nije uračunata.")
                   .arg(numbers.join(QStringLiteral(", ")), CentsLocal(sum)),
               QStringLiteral("Raspodijelite uplatu na račune u tablici uplata (broj računa, "
                              "datum, iznos) i ponovite učitavanje."));
    }
  }

  // The order of the tests decides which counter an invoice goes to, since each one leaves the
  // loop at its first match. Replaced invoices and credit notes are skipped without being counted
  // here.
  void MakeLines() {
    for (TInv& inv : invs_) {
      if (!inv.Usable || inv.Credit || inv.ReplacedBy >= 0) continue;
      const TUblDocument& d = *inv.Doc;
      if (o_.DatumDo.isValid() && inv.Issue > o_.DatumDo) {
        ++out_.AfterPeriod;
        continue;
      }
      const qint64 total = inv.Total();
      if (total <= 0) {
        // A total of zero or less counts as credited only if a credit note lowered it; an invoice
        // that was issued that way counts as paid.
        ++(inv.CreditedBy ? out_.Credited : out_.Paid);
        continue;
      }
      // Uses PaidByCutOff, not Applied. With a total of 125.00 and 20.00 prepaid, a payment of
      // 105.00 by the cut-off drops the invoice; booked later, the invoice stays in the report
      // with 20.00 paid.
      const qint64 paid = inv.Prepaid + inv.PaidByCutOff;
      if (paid >= total) {
        ++out_.Paid;
        continue;
      }
      // An invoice due on the cut-off day itself stays in the report, and so does one without a
      // valid due date, which is reported next.
      if (inv.Due.isValid() && o_.NisuNaplaceniDo.isValid() && inv.Due > o_.NisuNaplaceniDo) {
        ++out_.NotDue;
        continue;
      }
      if (!inv.Due.isValid())
        Add(true, inv.Place, QStringLiteral("BT-9 datum dospijeća"), d.Id, inv.DueText,
            inv.DueText.isEmpty() ? QStringLiteral("nije naveden; račun je u izvještaju bez "
                                                   "datuma dospijeća.")
                                  : QStringLiteral("nije datum; račun je u izvještaju bez "
                                                   "datuma dospijeća."),
            QStringLiteral("Upišite datum dospijeća računa."), d.Buyer.ShownName());
      TReportLine line;
      BuyerTaxNumber(d.Buyer, &line.K2, &line.K3);
      line.K4 = d.Buyer.ShownName();
      line.R2 = d.Id;
      line.R3 = inv.Issue;
      line.R4 = inv.Due;
      line.R6 = inv.Net;
      line.R7 = inv.Vat;
      line.R9 = paid;
      line.File = d.File;
      out_.Lines.push_back(std::move(line));
      ++out_.Left;
    }
  }

  // Sellers are told apart by OIB, or by name when there is none. The first usable document of
  // whatever kind supplies the details, even one that gives no report line.
  void TakeSeller() {
    QStringList keys;
    for (const TInv& inv : invs_) {
      if (!inv.Usable) continue;
      const TUblParty& s = inv.Doc->Seller;
      const QString oib = SellerOib(s);
      const QString key = oib.isEmpty() ? s.ShownName().trimmed() : oib;
      if (keys.contains(key)) continue;
      keys << key;
      out_.Sellers << (oib.isEmpty() ? s.ShownName() : oib + QLatin1Char(' ') + s.ShownName());
      if (keys.size() > 1) continue;
      out_.Seller.Oib = oib;
      out_.Seller.Name = s.ShownName();
      SplitStreet(s.Street, &out_.Seller.Street, &out_.Seller.Number);
      out_.Seller.City = s.City;
      out_.Seller.Email = s.Email;
    }
    // The list is kept only when the documents come from more than one seller, so a list that is
    // not empty signals a mixture.
    if (out_.Sellers.size() == 1) out_.Sellers.clear();
  }

  const TAssembleOptions& o_;
  std::vector<TInv> invs_;
  QHash<QString, int> numbers_;
  // Lists, because several invoices can carry the same payment reference; a payment naming it then
  // has to match their open amounts together.
  QHash<QString, QList<int>> refs_, refParts_;
  TAssembled out_;
};

}  // namespace

// The common form for comparing numbers and references: "hr01 12-3" becomes "HR0112-3".
// Punctuation is kept, so "12-3" and "12/3" remain different. Both sides of a lookup must go
// through it.
QString ReferenceKey(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (QChar c : text)
    if (!c.isSpace()) out += c.toUpper();
  return out;
}

// Sets k2 to 1 for an OIB, 2 for an EU VAT number and 3 for anything else, with the number itself
// in k3. The tests run in that order, so a buyer with both an OIB and a foreign VAT number gets 1.
void BuyerTaxNumber(const TUblParty& buyer, int* k2, QString* k3) {
  QString oib = OibOf(buyer.VatId);
  const QString legal = ReferenceKey(buyer.LegalId);
  // A legal id is taken only as 11 bare digits; the form with "HR" in front is accepted from the
  // VAT number and the endpoint.
  if (oib.isEmpty() && legal.size() == 11 && AllDigits(legal)) oib = legal;
  if (oib.isEmpty() && buyer.EndpointScheme == QLatin1String("9934")) oib = OibOf(buyer.EndpointId);
  if (!oib.isEmpty()) {
    *k2 = 1;
    *k3 = oib;
    return;
  }
  const QString vat = ReferenceKey(buyer.VatId);
  if (EuVatNumber(vat)) {
    *k2 = 2;
    *k3 = vat;
    return;
  }
  *k2 = 3;
  // The first identifier that is not blank is used as written, apart from blanks around it. If
  // there is none, k3 is empty and k2 stays 3.
  for (const QString& id : {buyer.VatId, buyer.LegalId, buyer.PartyId, buyer.EndpointId})
    if (!id.trimmed().isEmpty()) {
      *k3 = id.trimmed();
      return;
    }
  k3->clear();
}

// The assembler keeps pointers and references to the arguments, so it lives only for the duration
// of this call.
TAssembled Assemble(const std::vector<TUblDocument>& docs, const std::vector<TPayment>& payments,
                    const TAssembleOptions& options) {
  TAssembler a(docs, options);
  return a.Run(payments);
}

}  // namespace kavrel::einv
