// The shape of the OPZ-STAT-1 form: which element may stand in which parent, by local name
// (a namespace prefix, as the Metapodaci part carries, does not change an element). One table
// for the whole form; the load names every element it does not find there, or finds in
// another parent, instead of guessing where its content belongs.
#pragma once

#include <QStringList>
#include <QStringView>

namespace kavrel {

// An element of the form. Parents: the elements it may stand in (the root has none).
struct TFormElement {
  const char* Name;
  const char* Parents[2];
  bool Holds;  // it holds elements, not a value
};

// The form's element of that local name; null when the form has no such element (the
// names are compared exactly: <kupac> is not <Kupac>).
const TFormElement* FormElement(QStringView name);
// The form's element whose name differs from name only in case (kupac: Kupac); null when none.
const TFormElement* FormElementIgnoringCase(QStringView name);
// Whether e may stand directly in the element named parent.
bool MayStandIn(const TFormElement& e, QStringView parent);
// The names of the elements e may stand in, in the form's order.
QStringList ParentsOf(const TFormElement& e);

}  // namespace kavrel
