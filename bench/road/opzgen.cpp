/*
 * Builds a synthetic report in two layers: GenerateOpzCustomers makes one customer at a time and
 * hands it to a callback, and GenerateOpzReport supplies the callback that turns it into XML.
 * Amounts stay whole cents and become decimal text only when an element is written, so the
 * customer and form sums are exact. All random choices come from one generator seeded from the
 * options, so an added or removed draw changes the data that follows it. The XML gathers in a
 * buffer that goes to the device once it holds 1 MiB, so that buffer does not grow with the number
 * of customers.
 */
#include "opzgen.h"

#include <QByteArray>
#include <QDate>
#include <QIODevice>
#include <vector>

#include "util/fw_files.h"

namespace {

// A small deterministic generator, so that two runs write the same file.
class TRand {
 public:
  // A state of zero would stay zero through every shift and xor, so a zero seed becomes 1.
  explicit TRand(unsigned seed) : s_(seed ? seed : 1) {}
  unsigned Next() {
    s_ ^= s_ << 13;
    s_ ^= s_ >> 17;
    s_ ^= s_ << 5;
    return s_;
  }
  // Gives 0 to n - 1; n must be above zero, as it is the divisor.
  int Below(int n) { return static_cast<int>(Next() % static_cast<unsigned>(n)); }

 private:
  unsigned s_;
};

// OIB: ten digits and the ISO 7064 MOD 11,10 check digit.
QByteArray Oib(qint64 n) {
  // For n of zero or more this lies between 1000000000 and 9999999999, so there are ten digits and
  // no leading zero. For example, 7000007919 gives 8000007919.
  QByteArray d = QByteArray::number(1000000000 + n % 9000000000LL);
  // The running value stays between 1 and 10: a zero is replaced by 10 before doubling, and no
  // doubled value is a multiple of 11. For 8000007919 it goes 5, 10, 9, 7, 3, 6, 6, 10, 2, 2, so
  // the check digit is 11 - 2 = 9.
  int a = 10;
  for (char c : d) {
    a = (a + (c - '0')) % 10;
    if (a == 0) a = 10;
    a = (a * 2) % 11;
  }
  int check = 11 - a;
  // A check value of 10 does not fit in one digit and is written as 0.
  if (check == 10) check = 0;
  return d + char('0' + check);
}

// Splits cents with whole-number arithmetic, so no rounding enters: 123405 becomes 1234.05. The
// amount must not be negative, because the remainder would then give characters that are not
// digits.
QByteArray Money(qint64 cents) {
  QByteArray s = QByteArray::number(cents / 100);
  const int c = static_cast<int>(cents % 100);
  s += '.';
  s += char('0' + c / 10);
  s += char('0' + c % 10);
  return s;
}

// GenerateOpzCustomers repeats the lengths of these tables as plain numbers in its Below calls:
// 10, 10, 4, 6 and 5. Change both together: a shortened table would be read past its end, and
// entries added to a table would never be picked.
const char* const kFirst[] = {"Građevinski obrt",   "Pekarnica",   "Trgovina",  "Žitni mlin",
                              "Ugostiteljski obrt", "Tehnoservis", "Stolarija", "Autoprijevoz",
                              "Vinarija",           "Ljekarna"};
const char* const kSecond[] = {
    "Đurđević", "Kruščić", "Horvat & Kovačić", "Požega", "Škrinjarić", "Ćosić", "Babić", "Šimić",
    "Marić",    "Čačić"};
const char* const kForm[] = {"d.o.o.", "j.d.o.o.", "d.d.", "obrt"};
// Business premises and device of a fiscalised invoice number: 1234/ZG1/2.
const char* const kPremises[] = {"ZG1", "ST2", "RI1", "OS3", "ŽU1", "ČK2"};
const char* const kEuPrefix[] = {"SI", "AT", "DE", "IT", "HU"};

// A tax number as a real ledger mixes them: 90 % OIB (kind 1), 8 % the VAT number of
// another EU state (kind 2), 2 % another foreign tax number (kind 3). One kind alone once
// hid a plan that walked the whole kind index for every customer.
int TaxKind(TRand& rnd) {
  // One draw decides the kind: 0 to 89 gives 1, 90 to 97 gives 2, and 98 or 99 gives 3.
  const int roll = rnd.Below(100);
  return roll < 90 ? 1 : roll < 98 ? 2 : 3;
}

// The value is written as it is, so a caller whose text may hold XML special characters must
// escape it first.
void Tag(QByteArray& out, const char* indent, const char* name, const QByteArray& v) {
  out += indent;
  out += '<';
  out += name;
  out += '>';
  out += v;
  out += "</";
  out += name;
  out += ">\n";
}

}  // namespace

// One customer object is reused for the whole walk. The callback gets a reference to it that is
// overwritten in the next round, so it must copy whatever it wants to keep.
bool GenerateOpzCustomers(const TOpzGenOptions& o,
                          const std::function<bool(const TOpzGenCustomer&)>& each) {
  const QDate cutOff(2024, 4, 20);
  TRand rnd(o.Seed);
  TOpzGenCustomer c;
  // Runs on across customers, so a freshly made invoice number never repeats an earlier one.
  qint64 number = 0;
  for (int k = 1; k <= o.Customers; ++k) {
    std::vector<TOpzGenInvoice>& inv = c.Invoices;
    inv.clear();
    for (int r = 0; r < o.InvoicesPerCustomer; ++r) {
      TOpzGenInvoice i;
      // About one line in ten continues the invoice before it (same number, merged into
      // one invoice); about one invoice in a hundred has the number of the one before it
      // in small letters, which is another invoice.
      const int shape = r > 0 ? rnd.Below(100) : 100;
      // The first line of a customer has shape 100 and always takes a new number, so back() is
      // never called on an empty list. With shape 10, 12/ZG1/2 is followed by 12/zg1/2.
      if (shape < 10) {
        i.R2 = inv.back().R2;
      } else if (shape == 10) {
        i.R2 = inv.back().R2.toLower();
      } else {
        i.R2 = QByteArray::number(++number) + '/' + kPremises[rnd.Below(6)] + '/' +
               QByteArray::number(1 + rnd.Below(3));
      }
      // The due date lies 0 to 399 days before the cut-off, so R5 is never negative. A draw of 20
      // gives due date 2024-03-31, issue date 2024-03-01 and R5 = 20.
      const QDate due = cutOff.addDays(-rnd.Below(400));
      i.R4 = due.toString(Qt::ISODate).toLatin1();
      i.R3 = due.addDays(-30).toString(Qt::ISODate).toLatin1();
      i.R5 = static_cast<int>(due.daysTo(cutOff));
      i.R6 = 1000 + rnd.Below(2000000);
      const int vat = (rnd.Below(4) == 0) ? 13 : 25;
      // Adding 50 before the division rounds half a cent up: 1002 cents at 25 % is 250.5 and
      // becomes 251.
      i.R7 = (i.R6 * vat + 50) / 100;
      const int paid = rnd.Below(4);  // none, a part or most of it
      // Pays 0, 1, 2 or 3 fifths of the gross amount, cut to whole cents, so something always
      // stays unpaid. With 1253 cents and 3 fifths, 751 is paid and 502 is left.
      i.R9 = paid == 0 ? 0 : (i.R6 + i.R7) * paid / 5;
      inv.push_back(i);
    }
    c.K1 = k;
    c.K2 = TaxKind(rnd);
    // Each form contains k or a multiple of it, so no two customers share a tax number. The LL
    // suffixes keep the arithmetic in 64 bits.
    if (c.K2 == 1)
      c.K3 = Oib(7000000000LL + k * 7919LL);
    else if (c.K2 == 2)
      c.K3 = kEuPrefix[rnd.Below(5)] + QByteArray::number(10000000 + k);
    else
      c.K3 = "P-" + QByteArray::number(500000 + k) + "-X";
    c.K4 = kFirst[rnd.Below(10)];
    c.K4 += ' ';
    c.K4 += kSecond[rnd.Below(10)];
    c.K4 += ' ';
    c.K4 += QByteArray::number(k);
    c.K4 += ' ';
    c.K4 += kForm[rnd.Below(4)];
    if (!each(c)) return false;
  }
  return true;
}

bool GenerateOpzReport(const QString& path, const TOpzGenOptions& o, TOpzGenResult* result,
                       QString* error) {
  TOpzGenResult res;
  auto writer = [&](QIODevice& dev, QString* why) -> bool {
    QByteArray out;
    out.reserve(1 << 20);
    // Called after each customer without force, and once at the end with it. A short write counts
    // as a failure, and the bytes are counted only after the whole block was accepted.
    auto flush = [&](bool force) {
      if (!force && out.size() < (1 << 20)) return true;
      if (dev.write(out) != out.size()) {
        if (why) *why = dev.errorString();
        return false;
      }
      res.Bytes += out.size();
      out.clear();
      return true;
    };
    // NisuNaplaceniDo in this fixed header must stay equal to cutOff in GenerateOpzCustomers, from
    // which R5 is counted.
    out +=
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<ObrazacOPZ xmlns=\"http://e-porezna.porezna-uprava.hr/sheme/zahtjevi/ObrazacOPZ/v1-0\" "
        "verzijaSheme=\"1.0\">\n"
        "  <Metapodaci xmlns=\"http://e-porezna.porezna-uprava.hr/sheme/Metapodaci/v2-0\">\n"
        "    <Naslov dc=\"http://purl.org/dc/elements/1.1/title\">Izvješće o nenaplaćenim "
        "računima (OPZ-STAT-1)</Naslov>\n"
        "    <Autor dc=\"http://purl.org/dc/elements/1.1/creator\">Generator opterećenja</Autor>\n"
        "    <Datum dc=\"http://purl.org/dc/elements/1.1/date\">2024-04-18T10:42:15</Datum>\n"
        "    <Format dc=\"http://purl.org/dc/elements/1.1/format\">text/xml</Format>\n"
        "    <Jezik dc=\"http://purl.org/dc/elements/1.1/language\">hr-HR</Jezik>\n"
        "    <Identifikator dc=\"http://purl.org/dc/elements/1.1/identifier\">"
        "0b7e6a52-1c3d-4f8e-9a2b-5d6c7e8f9a0b</Identifikator>\n"
        "    <Uskladjenost dc=\"http://purl.org/dc/terms/conformsTo\">ObrazacOPZ-v1-0"
        "</Uskladjenost>\n"
        "    <Tip dc=\"http://purl.org/dc/elements/1.1/type\">Elektronički obrazac</Tip>\n"
        "    <Adresant>Ministarstvo Financija, Porezna uprava, Zagreb</Adresant>\n"
        "  </Metapodaci>\n"
        "  <Zaglavlje>\n"
        "    <Razdoblje>\n"
        "      <DatumOd>2024-01-01</DatumOd>\n"
        "      <DatumDo>2024-03-31</DatumDo>\n"
        "    </Razdoblje>\n"
        "    <PorezniObveznik>\n"
        "      <OIB>52039174864</OIB>\n"
        "      <Naziv>Papirnica Lipovac d.o.o.</Naziv>\n"
        "      <Adresa>\n"
        "        <Mjesto>Osijek</Mjesto>\n"
        "        <Ulica>Ulica Ivana Gundulića</Ulica>\n"
        "        <Broj>24</Broj>\n"
        "      </Adresa>\n"
        "      <Email>racunovodstvo@papirnica-lipovac.hr</Email>\n"
        "    </PorezniObveznik>\n"
        "    <IzvjesceSastavio>\n"
        "      <Ime>Marija</Ime>\n"
        "      <Prezime>Babić</Prezime>\n"
        "    </IzvjesceSastavio>\n"
        "    <NaDan>2024-03-31</NaDan>\n"
        "    <NisuNaplaceniDo>2024-04-20</NisuNaplaceniDo>\n"
        "  </Zaglavlje>\n"
        "  <Tijelo>\n"
        "    <Kupci>\n";
    const bool all = GenerateOpzCustomers(o, [&](const TOpzGenCustomer& c) {
      // The customer's sums stand before its invoices in the file, so the invoices are walked
      // twice: first to add up, then to write. The five places hold R6, R7, R8, R9 and R10, the
      // same order as K5 to K9 and TotalCents.
      qint64 sums[5] = {0, 0, 0, 0, 0};
      for (const TOpzGenInvoice& i : c.Invoices) {
        const qint64 r8 = i.R6 + i.R7;
        const qint64 v[5] = {i.R6, i.R7, r8, i.R9, r8 - i.R9};
        for (int x = 0; x < 5; ++x) sums[x] += v[x];
      }
      out += "      <Kupac>\n";
      Tag(out, "        ", "K1", QByteArray::number(c.K1));
      Tag(out, "        ", "K2", QByteArray::number(c.K2));
      Tag(out, "        ", "K3", c.K3);
      // The ampersand is the only special character in the name tables. The replacement works on a
      // copy, as c is const.
      Tag(out, "        ", "K4", QByteArray(c.K4).replace("&", "&amp;"));
      static const char* const kk[] = {"K5", "K6", "K7", "K8", "K9"};
      for (int x = 0; x < 5; ++x) Tag(out, "        ", kk[x], Money(sums[x]));
      out += "        <Racuni>\n";
      int r1 = 0;
      for (const TOpzGenInvoice& i : c.Invoices) {
        out += "          <Racun>\n";
        Tag(out, "            ", "R1", QByteArray::number(++r1));
        Tag(out, "            ", "R2", i.R2);
        Tag(out, "            ", "R3", i.R3);
        Tag(out, "            ", "R4", i.R4);
        Tag(out, "            ", "R5", QByteArray::number(i.R5));
        const qint64 r8 = i.R6 + i.R7;
        const qint64 v[5] = {i.R6, i.R7, r8, i.R9, r8 - i.R9};
        static const char* const rr[] = {"R6", "R7", "R8", "R9", "R10"};
        for (int x = 0; x < 5; ++x) Tag(out, "            ", rr[x], Money(v[x]));
        out += "          </Racun>\n";
        ++res.Invoices;
      }
      out += "        </Racuni>\n      </Kupac>\n";
      for (int x = 0; x < 5; ++x) res.TotalCents[x] += sums[x];
      return flush(false);
    });
    // The callback returns false only when flush failed, and flush has by then passed on the
    // device's error text.
    if (!all) return false;
    out += "    </Kupci>\n";
    static const char* const tt[] = {
        "UkupanIznosRacunaObrasca", "UkupanIznosPdvObrasca", "UkupanIznosRacunaSPdvObrasca",
        "UkupniPlaceniIznosRacunaObrasca", "NeplaceniIznosRacunaObrasca"};
    for (int x = 0; x < 5; ++x) Tag(out, "    ", tt[x], Money(res.TotalCents[x]));
    // These two repeat form totals from above, the gross amount (index 2) before the VAT (index
    // 1).
    Tag(out, "    ", "OPZUkupanIznosRacunaSPdv", Money(res.TotalCents[2]));
    Tag(out, "    ", "OPZUkupanIznosPdv", Money(res.TotalCents[1]));
    out += "  </Tijelo>\n</ObrazacOPZ>\n";
    // Writes the last part, which is usually below the 1 MiB limit.
    return flush(true);
  };
  const bool ok = WriteFileAtomic(path, writer, error);
  // The caller's result is set only after the file was written; on failure it keeps its old
  // values.
  if (ok && result) *result = res;
  return ok;
}
