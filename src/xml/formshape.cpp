/*
 * Answers which elements the form has and where each may stand, from one constant table. Exact
 * names go through a hash made on first use, names in the wrong case through a scan of the table.
 * Both lookups return a pointer into the table, which the caller must not delete and which stays
 * valid while the program runs. MayStandIn and ParentsOf take such an entry and go through its two
 * parent slots, where null marks an unused one.
 */
#include "xml/formshape.h"

#include <QHash>
#include <QString>

namespace kavrel {

namespace {

// As the official schema (ObrazacOPZtipovi, ObrazacOPZmetapodaci) builds the form.
const TFormElement kForm[] = {
    {"ObrazacOPZ", {nullptr, nullptr}, true},
    {"Metapodaci", {"ObrazacOPZ", nullptr}, true},
    {"Naslov", {"Metapodaci", nullptr}, false},
    {"Autor", {"Metapodaci", nullptr}, false},
    {"Datum", {"Metapodaci", nullptr}, false},
    {"Format", {"Metapodaci", nullptr}, false},
    {"Jezik", {"Metapodaci", nullptr}, false},
    {"Identifikator", {"Metapodaci", nullptr}, false},
    {"Uskladjenost", {"Metapodaci", nullptr}, false},
    {"Tip", {"Metapodaci", nullptr}, false},
    {"Adresant", {"Metapodaci", nullptr}, false},
    {"Zaglavlje", {"ObrazacOPZ", nullptr}, true},
    {"Razdoblje", {"Zaglavlje", nullptr}, true},
    {"DatumOd", {"Razdoblje", nullptr}, false},
    {"DatumDo", {"Razdoblje", nullptr}, false},
    {"PorezniObveznik", {"Zaglavlje", nullptr}, true},
    {"OIB", {"PorezniObveznik", nullptr}, false},
    {"Naziv", {"PorezniObveznik", nullptr}, false},
    {"Adresa", {"PorezniObveznik", nullptr}, true},
    {"Mjesto", {"Adresa", nullptr}, false},
    {"Ulica", {"Adresa", nullptr}, false},
    {"Broj", {"Adresa", nullptr}, false},
    {"IzvjesceSastavio", {"Zaglavlje", nullptr}, true},
    // A taxpayer who is a person gives a first and a last name instead of Naziv.
    {"Ime", {"PorezniObveznik", "IzvjesceSastavio"}, false},
    {"Prezime", {"PorezniObveznik", "IzvjesceSastavio"}, false},
    {"Email", {"PorezniObveznik", "IzvjesceSastavio"}, false},
    {"Telefon", {"IzvjesceSastavio", nullptr}, false},
    {"Fax", {"IzvjesceSastavio", nullptr}, false},
    {"NaDan", {"Zaglavlje", nullptr}, false},
    {"NisuNaplaceniDo", {"Zaglavlje", nullptr}, false},
    {"Tijelo", {"ObrazacOPZ", nullptr}, true},
    {"Kupci", {"Tijelo", nullptr}, true},
    {"Kupac", {"Kupci", nullptr}, true},
    {"K1", {"Kupac", nullptr}, false},
    {"K2", {"Kupac", nullptr}, false},
    {"K3", {"Kupac", nullptr}, false},
    {"K4", {"Kupac", nullptr}, false},
    {"K5", {"Kupac", nullptr}, false},
    {"K6", {"Kupac", nullptr}, false},
    {"K7", {"Kupac", nullptr}, false},
    {"K8", {"Kupac", nullptr}, false},
    {"K9", {"Kupac", nullptr}, false},
    {"Racuni", {"Kupac", nullptr}, true},
    {"Racun", {"Racuni", nullptr}, true},
    {"R1", {"Racun", nullptr}, false},
    {"R2", {"Racun", nullptr}, false},
    {"R3", {"Racun", nullptr}, false},
    {"R4", {"Racun", nullptr}, false},
    {"R5", {"Racun", nullptr}, false},
    {"R6", {"Racun", nullptr}, false},
    {"R7", {"Racun", nullptr}, false},
    {"R8", {"Racun", nullptr}, false},
    {"R9", {"Racun", nullptr}, false},
    {"R10", {"Racun", nullptr}, false},
    {"UkupanIznosRacunaObrasca", {"Tijelo", nullptr}, false},
    {"UkupanIznosPdvObrasca", {"Tijelo", nullptr}, false},
    {"UkupanIznosRacunaSPdvObrasca", {"Tijelo", nullptr}, false},
    {"UkupniPlaceniIznosRacunaObrasca", {"Tijelo", nullptr}, false},
    {"NeplaceniIznosRacunaObrasca", {"Tijelo", nullptr}, false},
    {"OPZUkupanIznosRacunaSPdv", {"Tijelo", nullptr}, false},
    {"OPZUkupanIznosPdv", {"Tijelo", nullptr}, false},
};

// Maps each name to its one entry. A second row with the same name would replace the first in the
// hash, so an element with two possible parents, such as Ime, lists both in a single row.
const QHash<QString, const TFormElement*>& Index() {
  // A local static is initialised once, on the first call, even when several threads arrive
  // together.
  static const QHash<QString, const TFormElement*> index = [] {
    QHash<QString, const TFormElement*> h;
    for (const TFormElement& e : kForm) h.insert(QString::fromLatin1(e.Name), &e);
    return h;
  }();
  return index;
}

}  // namespace

const TFormElement* FormElement(QStringView name) {
  const auto& index = Index();
  const auto it = index.constFind(name.toString());
  // An unknown name gives null, so the result must be tested before it is passed on as an entry.
  return it == index.constEnd() ? nullptr : it.value();
}

// An exact spelling matches here too. To tell a wrong case from a right one, ask FormElement
// first: for "KUPAC" it gives null, while this function gives the entry Kupac.
const TFormElement* FormElementIgnoringCase(QStringView name) {
  for (const TFormElement& e : kForm)
    if (name.compare(QLatin1String(e.Name), Qt::CaseInsensitive) == 0) return &e;
  return nullptr;
}

// The parent's name is compared exactly, case included. Ime may stand in PorezniObveznik or
// IzvjesceSastavio, but not directly in Zaglavlje. The root has two null slots, so the answer for
// it is false whatever the parent.
bool MayStandIn(const TFormElement& e, QStringView parent) {
  for (const char* p : e.Parents)
    if (p != nullptr && parent == QLatin1String(p)) return true;
  return false;
}

// Gives two names for Email, one for Telefon and an empty list for the root.
QStringList ParentsOf(const TFormElement& e) {
  QStringList out;
  for (const char* p : e.Parents)
    if (p != nullptr) out << QString::fromLatin1(p);
  return out;
}

}  // namespace kavrel
