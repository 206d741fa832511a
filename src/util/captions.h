// Croatian captions of the report's fields: how the load, the pre-filing check and the
// schema check name them to the user. One table for every field of the form, keyed by the
// catalogue entry (which is also the XML element that holds the field) and the field's
// element name.
#pragma once

#include <QString>

namespace kavrel {

// The caption of field `field` of entry `entry` ("Racun", "R7" -> "Iznos PDV-a"); for an
// entry's own element pass the parent element as entry ("Tijelo", "Kupci" -> "Popis
// kupaca"). A pair not in the table gives the element name itself, so nothing is lost.
QString FieldCaption(const QString& entry, const QString& field);
// As FieldCaption, but empty for a pair not in the table.
QString KnownFieldCaption(const QString& entry, const QString& field);

// Kinds of values, for messages that say what a value should look like.
enum class FieldKind { Text, Date, Integer, Amount, Section };
FieldKind KindOfField(const QString& entry, const QString& field);

}  // namespace kavrel
