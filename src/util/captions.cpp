/*
 * Looks up the Croatian caption and the value kind of a form field by the pair of its containing
 * element and its own name. The data is one constant table; Find indexes it in a hash on first
 * use, and the three public functions differ only in which column they return and what they give
 * for an unknown pair. A new field needs just a new row, since the index is built by walking the
 * table.
 */
#include "util/captions.h"

#include <QHash>

namespace kavrel {
namespace {

// One row of the table. Entry and Field must stay plain ASCII, because the index reads them as
// Latin-1, while Caption holds letters such as č and đ and is read as UTF-8. The pair of Entry and
// Field has to be unique: a second row with the same pair would replace the first in the index.
struct TCaption {
  const char* Entry;
  const char* Field;
  const char* Caption;
  FieldKind Kind;
};

// Every field of the form and the sections that hold them. The entry is the element the
// field sits in, so that "Email" of the taxpayer and of the compiler stay apart.
const TCaption kCaptions[] = {
    {"Kupac", "K1", "Redni broj kupca", FieldKind::Integer},
    {"Kupac", "K2", "Oznaka poreznog broja", FieldKind::Integer},
    {"Kupac", "K3", "Porezni broj kupca", FieldKind::Text},
    {"Kupac", "K4", "Naziv kupca", FieldKind::Text},
    {"Kupac", "K5", "Ukupan iznos računa kupca", FieldKind::Amount},
    {"Kupac", "K6", "Ukupan iznos PDV-a kupca", FieldKind::Amount},
    {"Kupac", "K7", "Ukupan iznos s PDV-om kupca", FieldKind::Amount},
    {"Kupac", "K8", "Ukupno plaćeno kupca", FieldKind::Amount},
    {"Kupac", "K9", "Ukupno neplaćeno kupca", FieldKind::Amount},
    {"Kupac", "Racuni", "Računi kupca", FieldKind::Section},
    {"Racun", "R1", "Redni broj računa", FieldKind::Integer},
    {"Racun", "R2", "Broj računa", FieldKind::Text},
    {"Racun", "R3", "Datum računa", FieldKind::Date},
    {"Racun", "R4", "Datum dospijeća", FieldKind::Date},
    {"Racun", "R5", "Broj dana kašnjenja", FieldKind::Integer},
    {"Racun", "R6", "Iznos računa", FieldKind::Amount},
    {"Racun", "R7", "Iznos PDV-a", FieldKind::Amount},
    {"Racun", "R8", "Iznos računa s PDV-om", FieldKind::Amount},
    {"Racun", "R9", "Plaćeni iznos", FieldKind::Amount},
    {"Racun", "R10", "Neplaćeni iznos", FieldKind::Amount},
    {"Racuni", "Racun", "Račun", FieldKind::Section},
    {"Kupci", "Kupac", "Kupac", FieldKind::Section},
    {"Zaglavlje", "NaDan", "Stanje na dan", FieldKind::Date},
    {"Zaglavlje", "NisuNaplaceniDo", "Nisu naplaćeni do", FieldKind::Date},
    {"Zaglavlje", "Razdoblje", "Razdoblje", FieldKind::Section},
    {"Zaglavlje", "PorezniObveznik", "Porezni obveznik", FieldKind::Section},
    {"Zaglavlje", "IzvjesceSastavio", "Sastavljač izvješća", FieldKind::Section},
    {"Razdoblje", "DatumOd", "Razdoblje od", FieldKind::Date},
    {"Razdoblje", "DatumDo", "Razdoblje do", FieldKind::Date},
    {"PorezniObveznik", "OIB", "OIB obveznika", FieldKind::Text},
    {"PorezniObveznik", "Naziv", "Naziv obveznika", FieldKind::Text},
    {"PorezniObveznik", "Ime", "Ime obveznika", FieldKind::Text},
    {"PorezniObveznik", "Prezime", "Prezime obveznika", FieldKind::Text},
    {"PorezniObveznik", "Email", "E-pošta obveznika", FieldKind::Text},
    {"PorezniObveznik", "Adresa", "Adresa obveznika", FieldKind::Section},
    {"Adresa", "Mjesto", "Mjesto", FieldKind::Text},
    {"Adresa", "Ulica", "Ulica", FieldKind::Text},
    {"Adresa", "Broj", "Kućni broj", FieldKind::Text},
    {"IzvjesceSastavio", "Ime", "Ime sastavljača", FieldKind::Text},
    {"IzvjesceSastavio", "Prezime", "Prezime sastavljača", FieldKind::Text},
    {"IzvjesceSastavio", "Telefon", "Telefon sastavljača", FieldKind::Text},
    {"IzvjesceSastavio", "Fax", "Telefaks sastavljača", FieldKind::Text},
    {"IzvjesceSastavio", "Email", "E-pošta sastavljača", FieldKind::Text},
    {"Tijelo", "Kupci", "Popis kupaca", FieldKind::Section},
    {"Tijelo", "UkupanIznosRacunaObrasca", "Ukupan iznos računa obrasca", FieldKind::Amount},
    {"Tijelo", "UkupanIznosPdvObrasca", "Ukupan iznos PDV-a obrasca", FieldKind::Amount},
    {"Tijelo", "UkupanIznosRacunaSPdvObrasca", "Ukupan iznos s PDV-om obrasca", FieldKind::Amount},
    {"Tijelo", "UkupniPlaceniIznosRacunaObrasca", "Ukupno plaćeno obrasca", FieldKind::Amount},
    {"Tijelo", "NeplaceniIznosRacunaObrasca", "Ukupno neplaćeno obrasca", FieldKind::Amount},
    {"Tijelo", "OPZUkupanIznosRacunaSPdv", "Ukupan iznos računa s PDV-om (III.2.)",
     FieldKind::Amount},
    {"Tijelo", "OPZUkupanIznosPdv", "Iznos PDV-a (III.3.)", FieldKind::Amount},
    {"ObrazacOPZ", "Metapodaci", "Metapodaci", FieldKind::Section},
    {"ObrazacOPZ", "Zaglavlje", "Zaglavlje", FieldKind::Section},
    {"ObrazacOPZ", "Tijelo", "Tijelo obrasca", FieldKind::Section},
    {"Metapodaci", "Naslov", "Naslov (metapodaci)", FieldKind::Text},
    {"Metapodaci", "Autor", "Autor (metapodaci)", FieldKind::Text},
    {"Metapodaci", "Datum", "Datum izrade (metapodaci)", FieldKind::Text},
    {"Metapodaci", "Format", "Format (metapodaci)", FieldKind::Text},
    {"Metapodaci", "Jezik", "Jezik (metapodaci)", FieldKind::Text},
    {"Metapodaci", "Identifikator", "Identifikator (metapodaci)", FieldKind::Text},
    {"Metapodaci", "Uskladjenost", "Usklađenost (metapodaci)", FieldKind::Text},
    {"Metapodaci", "Tip", "Tip (metapodaci)", FieldKind::Text},
    {"Metapodaci", "Adresant", "Adresant (metapodaci)", FieldKind::Text},
};

// Returns the row for a pair, or null when there is none. The match is exact, including case. The
// pointer leads into the constant table, so it stays valid for callers to keep.
const TCaption* Find(const QString& entry, const QString& field) {
  // Built once, on the first call, and only read afterwards; C++ makes the initialisation of a
  // local static safe when several threads arrive together.
  static const QHash<QString, const TCaption*> index = [] {
    QHash<QString, const TCaption*> h;
    // Iterates by reference because the address of each row is stored; a copy would leave the hash
    // with dangling pointers.
    for (const TCaption& c : kCaptions)
      h.insert(QString::fromLatin1(c.Entry) + QLatin1Char('/') + QString::fromLatin1(c.Field), &c);
    return h;
  }();
  // The key must be put together just as in the index above. Racun and R7 give "Racun/R7", which
  // finds the row with "Iznos PDV-a" and Amount. The slash keeps the two names apart, so different
  // pairs of element names cannot run together into one key.
  return index.value(entry + QLatin1Char('/') + field, nullptr);
}

}  // namespace

// Falls back on the element name, so a message can always name the field. Use KnownFieldCaption
// where the caller has to notice that the pair is unknown.
QString FieldCaption(const QString& entry, const QString& field) {
  const TCaption* c = Find(entry, field);
  return c ? QString::fromUtf8(c->Caption) : field;
}

// The empty result is a usable signal because every row in the table has a caption that is not
// empty.
QString KnownFieldCaption(const QString& entry, const QString& field) {
  const TCaption* c = Find(entry, field);
  return c ? QString::fromUtf8(c->Caption) : QString();
}

// An unknown pair gives Text, the same as a real text field, so the result does not tell whether
// the pair exists. The kind is what the table says, not what the name suggests: Datum of
// Metapodaci is Text, while DatumOd of Razdoblje is Date.
FieldKind KindOfField(const QString& entry, const QString& field) {
  const TCaption* c = Find(entry, field);
  return c ? c->Kind : FieldKind::Text;
}

}  // namespace kavrel
