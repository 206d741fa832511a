// The catalogue of the nine report tables, compared with the report's definition written
// out here as text (flag names as the report's documentation spells them).
#include <gtest/gtest.h>

#include <QMap>

#include "model/catalogue.h"
#include "util/fw_utils.h"

// GoogleTest finds this printer by argument-dependent lookup, so it must stand in QString's own
// namespace; inside the anonymous namespace below it would not be found, and a failed QString
// comparison would print the object in some generic form instead of its text.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// Converts to UTF-8, so that failure messages show plain text and the expected rows, which are
// read with fromUtf8, compare equal even with letters such as the one in "Redni broj računa".
std::string S(const QString& s) { return s.toStdString(); }

// Turns one mode column of kExpectedFields into a bit mask by OR-ing the flags it names:
// "cfSqlNumericToLocal, cfNotInText" gives the union of those two bits, and "-" gives 0. An
// unknown name fails the running test but does not stop it.
TConvFlags ParseFlags(const QString& text) {
  // Built once, on the first call. A flag used in the expected rows needs an entry here as well,
  // otherwise its row is reported as having an unknown flag.
  static const QMap<QString, TConvFlags> names = {{"cfSqlNumericToLocal", cfSqlNumericToLocal},
                                                  {"cfLocalNumericToSql", cfLocalNumericToSql},
                                                  {"cfCheckLocalNumeric", cfCheckLocalNumeric},
                                                  {"cfCheckSqlNumeric", cfCheckSqlNumeric},
                                                  {"cfSqlIntegerToLocal", cfSqlIntegerToLocal},
                                                  {"cfLocalIntegerToSql", cfLocalIntegerToSql},
                                                  {"cfCheckLocalInteger", cfCheckLocalInteger},
                                                  {"cfCheckSqlInteger", cfCheckSqlInteger},
                                                  {"cfSqlDateToLocal", cfSqlDateToLocal},
                                                  {"cfLocalDateToSql", cfLocalDateToSql},
                                                  {"cfCheckLocalDate", cfCheckLocalDate},
                                                  {"cfCheckSqlDate", cfCheckSqlDate},
                                                  {"cfStripApostrophe", cfStripApostrophe},
                                                  {"cfAddApostrophe", cfAddApostrophe},
                                                  {"cfXmlEscape", cfXmlEscape},
                                                  {"cfNotInText", cfNotInText},
                                                  {"cfNotInDatabase", cfNotInDatabase}};
  TConvFlags f = 0;
  // The dash has to be handled before the split, since the loop would look it up as a flag name
  // and report it as unknown. An empty column gets no such treatment: it splits into one empty
  // part, which fails.
  if (text.trimmed() == QLatin1String("-")) return 0;
  for (const QString& part : text.split(QLatin1Char(','))) {
    // The rows separate flags with a comma and a space, so without trimming the second name would
    // start with a blank and miss the map.
    const QString n = part.trimmed();
    // The non-fatal form is required, because the ASSERT macros return without a value and do not
    // compile in a function that returns one.
    EXPECT_TRUE(names.contains(n)) << "unknown flag " << S(n);
    // For a name that is not in the map, value() yields 0, so the mask keeps just the flags that
    // were recognised.
    f |= names.value(n);
  }
  return f;
}

// Table | Name | Caption | Column | Type | Size | User | Mode 1 | Mode 2 | Mode 3 | Mode 4
// Text sizes are the official schema's maxLength (K3 30, names and R2 128, Broj 10); OIB,
// telephone and e-mail have patterns only and keep room for a wrong value to be checked.
const char* const kExpectedFields[] = {
    "Kupac|K1|RedniBroj|K1|INTEGER|10|no|-|-|-|-",
    "Kupac|K2|OznakaPoreznogBroja|K2|INTEGER|10|no|-|-|-|-",
    "Kupac|K3|PorezniBroj|K3|CHAR|30|no|-|cfAddApostrophe|cfStripApostrophe|-",
    "Kupac|K4|Naziv|K4|CHAR|128|no|-|-|-|cfXmlEscape",
    "Kupac|K5|UkupanIznosRacunaKupca|K5|CURRENCY|10|no|cfCheckSqlNumeric|cfSqlNumericToLocal|"
    "cfLocalNumericToSql|-",
    "Kupac|K6|UkupanIznosPdvKupca|K6|CURRENCY|10|no|cfCheckSqlNumeric|cfSqlNumericToLocal|"
    "cfLocalNumericToSql|-",
    "Kupac|K7|UkupanUkupanIznosSaPDVKupca|K7|CURRENCY|10|no|cfCheckSqlNumeric|"
    "cfSqlNumericToLocal|cfLocalNumericToSql|-",
    "Kupac|K8|UkupanPlaceniIznosKupca|K8|CURRENCY|10|no|cfCheckSqlNumeric|cfSqlNumericToLocal|"
    "cfLocalNumericToSql|-",
    "Kupac|K9|UkupanNeplaceniDioKupca|K9|CURRENCY|10|no|cfCheckSqlNumeric|cfSqlNumericToLocal|"
    "cfLocalNumericToSql|-",
    "Racun|K1|RedniBroj|K1|INTEGER|10|no|-|cfNotInText|cfNotInDatabase|-",
    "Racun|K2|OznakaPoreznogBroja|K2|INTEGER|10|yes|-|-|-|-",
    "Racun|K3|PorezniBroj|K3|CHAR|30|yes|-|cfAddApostrophe|cfStripApostrophe|-",
    "Racun|K4|Naziv|K4|CHAR|128|yes|-|-|-|cfXmlEscape",
    "Racun|K5|UkupanIznosRacunaKupca|K5|CURRENCY|10|no|-|cfSqlNumericToLocal, cfNotInText|"
    "cfLocalNumericToSql, cfNotInDatabase|-",
    "Racun|K6|UkupanIznosPdvKupca|K6|CURRENCY|10|no|-|cfSqlNumericToLocal, cfNotInText|"
    "cfLocalNumericToSql, cfNotInDatabase|-",
    "Racun|K7|UkupanUkupanIznosSaPDVKupca|K7|CURRENCY|10|no|-|cfSqlNumericToLocal, cfNotInText|"
    "cfLocalNumericToSql, cfNotInDatabase|-",
    "Racun|K8|UkupanPlaceniIznosKupca|K8|CURRENCY|10|no|-|cfSqlNumericToLocal, cfNotInText|"
    "cfLocalNumericToSql, cfNotInDatabase|-",
    "Racun|K9|UkupanNeplaceniDioKupca|K9|CURRENCY|10|no|-|cfSqlNumericToLocal, cfNotInText|"
    "cfLocalNumericToSql, cfNotInDatabase|-",
    "Racun|R1|Redni broj računa|R1|INTEGER|10|no|-|cfNotInText|cfNotInDatabase|-",
    "Racun|R2|BrojIzdanogRacuna|R2|CHAR|128|yes|-|cfAddApostrophe|cfStripApostrophe|-",
    "Racun|R3|DatumIzdanogRacuna|R3|DATE|10|yes|cfCheckSqlDate|-|"
    "cfLocalDateToSql, cfCheckLocalDate|-",
    "Racun|R4|ValutaPlacanjaRacuna|R4|DATE|10|yes|cfCheckSqlDate|-|"
    "cfLocalDateToSql, cfCheckLocalDate|-",
    "Racun|R5|BrojDanaKasnjenja|R5|INTEGER|10|yes|cfCheckLocalInteger|cfCheckLocalInteger|"
    "cfNotInDatabase|-",
    "Racun|R6|IznosRacuna|R6|CURRENCY|10|yes|cfCheckSqlNumeric|cfSqlNumericToLocal|"
    "cfLocalNumericToSql, cfCheckLocalNumeric|-",
    "Racun|R7|IznosPdv|R7|CURRENCY|10|yes|cfCheckSqlNumeric|cfSqlNumericToLocal|"
    "cfLocalNumericToSql, cfCheckLocalNumeric|-",
    "Racun|R8|IznosRacunaSaPDV|R8|CURRENCY|10|no|cfCheckSqlNumeric|"
    "cfSqlNumericToLocal, cfNotInText|cfNotInDatabase|-",
    "Racun|R9|PlaceniIznosRacuna|R9|CURRENCY|10|yes|cfCheckSqlNumeric|cfSqlNumericToLocal|"
    "cfLocalNumericToSql, cfCheckLocalNumeric|-",
    "Racun|R10|NeplaceniIznosRacuna|R10|CURRENCY|10|no|cfCheckSqlNumeric|"
    "cfSqlNumericToLocal, cfNotInText|cfNotInDatabase|-",
    "Metapodaci|Naslov|Naslov|NASLOV|CHAR|128|no|-|cfNotInText|-|-",
    "Metapodaci|Autor|Autor|AUTOR|CHAR|128|yes|-|-|-|cfXmlEscape",
    "Metapodaci|Datum|Datum|DATUM|CHAR|128|no|-|cfNotInText|-|-",
    "Metapodaci|Format|Format|FORMAT|CHAR|128|no|-|cfNotInText|-|-",
    "Metapodaci|Jezik|Jezik|JEZIK|CHAR|128|no|-|cfNotInText|-|-",
    "Metapodaci|Identifikator|Identifikator|IDENTIFIKATOR|CHAR|128|no|-|cfNotInText|-|-",
    "Metapodaci|Uskladjenost|Uskladjenost|USKLADJENOST|CHAR|128|no|-|cfNotInText|-|-",
    "Metapodaci|Tip|Tip|TIP|CHAR|128|no|-|cfNotInText|-|-",
    "Metapodaci|Adresant|Adresant|ADRESANT|CHAR|128|no|-|cfNotInText|-|-",
    "Zaglavlje|NaDan|NaDan|NADAN|DATE|10|yes|cfCheckSqlDate|-|cfLocalDateToSql|-",
    "Zaglavlje|NisuNaplaceniDo|NisuNaplaceniDo|NISUNAPLACENIDO|DATE|10|yes|cfCheckSqlDate|-|"
    "cfLocalDateToSql|-",
    "Tijelo|UkupanIznosRacunaObrasca|UkupanIznosRacunaObrasca|R6|CURRENCY|10|no|cfCheckSqlNumeric|"
    "cfSqlNumericToLocal|cfLocalNumericToSql|-",
    "Tijelo|UkupanIznosPdvObrasca|UkupanIznosPdvObrasca|R7|CURRENCY|10|no|cfCheckSqlNumeric|"
    "cfSqlNumericToLocal|cfLocalNumericToSql|-",
    "Tijelo|UkupanIznosRacunaSPdvObrasca|UkupanIznosRacunaSPdvObrasca|R8|CURRENCY|10|no|"
    "cfCheckSqlNumeric|"
    "cfSqlNumericToLocal|cfLocalNumericToSql|-",
    "Tijelo|UkupniPlaceniIznosRacunaObrasca|UkupniPlaceniIznosRacunaObrasca|R9|CURRENCY|10|no|"
    "cfCheckSqlNumeric|"
    "cfSqlNumericToLocal|cfLocalNumericToSql|-",
    "Tijelo|NeplaceniIznosRacunaObrasca|NeplaceniIznosRacunaObrasca|R10|CURRENCY|10|no|"
    "cfCheckSqlNumeric|"
    "cfSqlNumericToLocal|cfLocalNumericToSql|-",
    "Tijelo|OPZUkupanIznosRacunaSPdv|OPZUkupanIznosRacunaSPdv|OP1|CURRENCY|10|yes|"
    "cfCheckSqlNumeric|"
    "cfSqlNumericToLocal|cfLocalNumericToSql|-",
    "Tijelo|OPZUkupanIznosPdv|OPZUkupanIznosPdv|OP2|CURRENCY|10|yes|cfCheckSqlNumeric|"
    "cfSqlNumericToLocal|"
    "cfLocalNumericToSql|-",
    "Razdoblje|DatumOd|DatumOd|DATUMOD|DATE|10|yes|cfCheckSqlDate|-|cfLocalDateToSql|-",
    "Razdoblje|DatumDo|DatumDo|DATUMDO|DATE|10|yes|cfCheckSqlDate|-|cfLocalDateToSql|-",
    "PorezniObveznik|OIB|OIB|OIB|CHAR|20|yes|-|cfAddApostrophe|cfStripApostrophe|-",
    "PorezniObveznik|Ime|Ime|IME|CHAR|128|yes|-|-|-|cfXmlEscape",
    "PorezniObveznik|Prezime|Prezime|PREZIME|CHAR|128|yes|-|-|-|cfXmlEscape",
    "PorezniObveznik|Naziv|Naziv|NAZIV|CHAR|128|yes|-|-|-|cfXmlEscape",
    "PorezniObveznik|Email|Email|EMAIL|CHAR|254|yes|-|-|-|-",
    "Adresa|Mjesto|Mjesto|MJESTO|CHAR|128|yes|-|-|-|cfXmlEscape",
    "Adresa|Ulica|Ulica|ULICA|CHAR|128|yes|-|-|-|cfXmlEscape",
    "Adresa|Broj|Broj|BROJ|CHAR|10|yes|-|-|-|-",
    "IzvjesceSastavio|Ime|Ime|IME|CHAR|128|yes|-|-|-|cfXmlEscape",
    "IzvjesceSastavio|Prezime|Prezime|PREZIME|CHAR|128|yes|-|-|-|cfXmlEscape",
    "IzvjesceSastavio|Telefon|Telefon|TELEFON|CHAR|100|yes|-|cfAddApostrophe|cfStripApostrophe|-",
    "IzvjesceSastavio|Fax|Fax|FAX|CHAR|100|yes|-|cfAddApostrophe|cfStripApostrophe|-",
    "IzvjesceSastavio|Email|Email|EMAIL|CHAR|254|yes|-|-|-|-",
};

// Name | Vertical | WriteToDb | HasCopy | FromSheet | SheetIndex | StartCell | TextOptions
const char* const kExpectedEntries[] = {
    "Kupac|no|no|no|no|3|A1|14",
    "Racun|no|yes|yes|yes|2|A1|14",
    "Metapodaci|yes|yes|no|yes|1|A1|10",
    "Zaglavlje|yes|yes|no|yes|1|A4|10",
    "Tijelo|yes|yes|no|yes|1|A31|10",
    "Razdoblje|yes|yes|no|yes|1|A8|10",
    "PorezniObveznik|yes|yes|no|yes|1|A12|10",
    "Adresa|yes|yes|no|yes|1|A19|10",
    "IzvjesceSastavio|yes|yes|no|yes|1|A24|10",
};

// Anything other than the exact text "yes" counts as false, so a misspelt "yes" in an expected row
// reads as "no" and shows up only as a mismatch with the catalogue.
bool YesNo(const QString& s) { return s == QLatin1String("yes"); }

// Compares by position, entry i with row i of kExpectedEntries, so the order of the tables is part
// of what is checked. A table added to the catalogue needs a row at the same place and a new count
// here.
TEST(Catalogue, EntriesMatchTheDefinition) {
  TCatalogue cat;
  // Fatal because the count also bounds the loop: with more than nine entries it would index past
  // the end of kExpectedEntries.
  ASSERT_EQ(cat.Count(), 9);
  EXPECT_EQ(cat.KupacIndex, 0);
  for (int i = 0; i < cat.Count(); ++i) {
    const QStringList x = QString::fromUtf8(kExpectedEntries[i]).split(QLatin1Char('|'));
    const TXInfo& e = cat[i];
    SCOPED_TRACE(S(x[0]));
    EXPECT_EQ(S(e.Name), S(x[0]));
    EXPECT_EQ(e.Vertical, YesNo(x[1]));
    EXPECT_EQ(e.WriteToDb, YesNo(x[2]));
    EXPECT_EQ(e.HasCopy, YesNo(x[3]));
    EXPECT_EQ(e.FromSheet, YesNo(x[4]));
    EXPECT_EQ(e.SheetIndex, x[5].toInt());
    EXPECT_EQ(S(e.StartCell), S(x[6]));
    // Fatal because the next lines dereference Data. It ends the whole test, so the tables after
    // this one are not compared.
    ASSERT_NE(e.Data, nullptr);
    EXPECT_EQ(e.Data->TextOptions, x[7].toInt());
    EXPECT_EQ(S(e.Data->Name), S(x[0]));
    EXPECT_EQ(S(e.Data->TableName), S(UpperText(x[0])));
    // From here on the values are the state of a fresh catalogue rather than of the definition: no
    // element is open, which is written as depth -1, and no row has been counted or stored.
    EXPECT_EQ(e.OpenDepth, -1);
    EXPECT_EQ(e.ValueLevel, 2);
    EXPECT_EQ(e.RowCount, 0);
    EXPECT_FALSE(e.NewRow);
    EXPECT_EQ(e.Data->RecordCount, 0);
  }
}

// Checks in both directions: each expected row must find a field at its position, and the closing
// loop then compares the totals per table, so an extra field at the end of a table is caught too.
TEST(Catalogue, FieldsMatchTheDefinition) {
  TCatalogue cat;
  QMap<QString, int> seen;
  for (const char* line : kExpectedFields) {
    const QStringList x = QString::fromUtf8(line).split(QLatin1Char('|'));
    // Long rows are written as several adjacent literals that the compiler joins. If the comma
    // between two rows is forgotten they merge as well, giving 21 columns instead of 11, and this
    // check stops before the columns are read wrongly.
    ASSERT_EQ(x.size(), 11) << line;
    SCOPED_TRACE(line);
    TEX_StringDataset* ds = cat.Dataset(x[0]);
    ASSERT_NE(ds, nullptr);
    // The counter is kept per table and starts at 0 when a name is first met. Kupac K1 gets
    // position 0 and K2 position 1, while Racun K1 starts again at 0. Rows of one table must
    // therefore follow the order of its fields.
    const int pos = seen[x[0]]++;
    // Fatal, since the next line uses pos as an index into Fields.
    ASSERT_LT(pos, ds->Fields.Count());
    const TEX_StringDatasetField& f = *ds->Fields[pos];
    EXPECT_EQ(f.Index, pos);
    EXPECT_EQ(S(f.Name), S(x[1]));
    EXPECT_EQ(S(f.Caption), S(x[2]));
    EXPECT_EQ(S(f.ColumnName), S(x[3]));
    EXPECT_EQ(S(f.DataType), S(x[4]));
    EXPECT_EQ(f.Size, x[5].toInt());
    EXPECT_EQ(f.Decimals, 0);
    EXPECT_EQ(f.UserField, YesNo(x[6]));
    // Columns 7 to 10 hold modes 1 to 4, while ModeFlags counts from 0. For K3 of Kupac,
    // cfAddApostrophe stands in column 8, so it is expected in ModeFlags[1], which is mode 2.
    for (int m = 0; m < 4; ++m) EXPECT_EQ(f.ModeFlags[m], ParseFlags(x[7 + m])) << "mode " << m + 1;
    // No flags are in force until a mode has been chosen; SetModeAll is what fills them from
    // ModeFlags.
    EXPECT_EQ(f.Flags, 0u);
  }
  // No table has a field beyond the definition.
  for (int i = 0; i < cat.Count(); ++i)
    EXPECT_EQ(cat[i].Data->Fields.Count(), seen.value(cat[i].Name)) << S(cat[i].Name);
}

// States as a rule what the expected rows spell out field by field: a Racun field that the user
// does not fill in carries cfNotInText in mode 2 and cfNotInDatabase in mode 3. A new computed
// field has to follow it.
TEST(Catalogue, RacunFieldsComputedByTheCalculationStayOutOfWorkbookAndDatabase) {
  TCatalogue cat;
  const TEX_StringDataset& racun = *cat.Dataset(QStringLiteral("Racun"));
  for (const auto& f : racun.Fields) {
    // The rule runs one way only. A user field may carry such a flag too, as R5 does with
    // cfNotInDatabase in mode 3.
    if (f->UserField) continue;
    // Tests the single bit instead of the whole mask, because other flags may stand beside it: K5
    // also has cfSqlNumericToLocal in this mode.
    EXPECT_TRUE(f->ModeFlags[1] & cfNotInText) << S(f->Name);
    EXPECT_TRUE(f->ModeFlags[2] & cfNotInDatabase) << S(f->Name);
  }
}

TEST(Catalogue, DefineTableMakesIndependentDatasets) {
  auto a = DefineTable(QStringLiteral("Zaglavlje"));
  auto b = DefineTable(QStringLiteral("Zaglavlje"));
  // The row goes into the first dataset alone; if both calls returned the same object, the record
  // count of the second would be 1 below.
  a->AppendRow();
  EXPECT_EQ(a->Fields.Count(), 2);
  EXPECT_EQ(b->RecordCount, 0);
  // An unknown name yields an empty dataset and not a null pointer, unlike TCatalogue::Dataset,
  // which returns null for the same name.
  auto unknown = DefineTable(QStringLiteral("Kupci"));
  EXPECT_EQ(unknown->Fields.Count(), 0);
}

// FindTable reports a miss only by leaving the caller's entry as it was, so a caller has to start
// from an empty entry and look at Name or Data afterwards.
TEST(Catalogue, FindTableCopiesTheEntryOrLeavesItAlone) {
  TCatalogue cat;
  TXInfo entry;
  cat.FindTable(QStringLiteral("racun"), entry);  // case-sensitive: no match
  EXPECT_TRUE(entry.Name.isEmpty());
  EXPECT_EQ(entry.Data, nullptr);

  cat.FindTable(QStringLiteral("Racun"), entry);
  EXPECT_EQ(S(entry.Name), "Racun");
  EXPECT_EQ(S(entry.StartCell), "A1");
  EXPECT_EQ(entry.SheetIndex, 2);
  EXPECT_EQ(entry.Data, cat[1].Data);  // the dataset is shared

  // Positions count from 0 in the order of kExpectedEntries, which puts Tijelo at 4. A missing
  // name gives -1 here and null from Dataset.
  EXPECT_EQ(cat.IndexOf(QStringLiteral("Tijelo")), 4);
  EXPECT_EQ(cat.IndexOf(QStringLiteral("Kupci")), -1);
  EXPECT_EQ(cat.Dataset(QStringLiteral("Kupci")), nullptr);
}

// Runs all modes in turn on one catalogue, so it also proves that a new mode replaces the earlier
// flags. If they were added up, K5 of Kupac would still hold cfCheckSqlNumeric from mode 1 when
// mode 2 is compared.
TEST(Catalogue, SetModeAllChoosesOneModeForEveryField) {
  TCatalogue cat;
  for (int mode = 1; mode <= 4; ++mode) {
    cat.SetModeAll(static_cast<kavrel::ConversionMode>(mode));
    for (int i = 0; i < cat.Count(); ++i) {
      EXPECT_EQ(cat[i].Data->Mode, mode);
      // Modes count from 1 and ModeFlags from 0, so mode 3 must have put ModeFlags[2] into Flags.
      for (const auto& f : cat[i].Data->Fields)
        EXPECT_EQ(f->Flags, f->ModeFlags[mode - 1]) << S(cat[i].Name) << " " << S(f->Name);
    }
  }
}

TEST(Catalogue, EnterElementOpensARowOnlyForATableName) {
  TCatalogue cat;
  // This name is not a table, so no entry may change, whatever the depth passed with it.
  cat.EnterElement(QStringLiteral("Kupci"), 3);
  for (int i = 0; i < cat.Count(); ++i) {
    EXPECT_EQ(cat[i].OpenDepth, -1);
    EXPECT_EQ(cat[i].RowCount, 0);
    EXPECT_EQ(cat[i].Data->RecordCount, 0);
  }
  cat.EnterElement(QStringLiteral("Kupac"), 4);
  // Entered again with nothing closed in between: the second call still opens a row of its own and
  // the depth moves from 4 to 5. RecNo counts from 0, so with two records it stands at 1, on the
  // newest row.
  cat.EnterElement(QStringLiteral("Kupac"), 5);
  const TXInfo& k = cat[cat.KupacIndex];
  EXPECT_EQ(k.OpenDepth, 5);
  EXPECT_EQ(k.RowCount, 2);
  EXPECT_TRUE(k.NewRow);
  EXPECT_EQ(k.Data->RecordCount, 2);
  EXPECT_EQ(k.Data->RecNo, 1);
  // Rows are counted per table, so entering Kupac leaves Racun, the entry at index 1, at zero.
  EXPECT_EQ(cat[1].RowCount, 0);
}

}  // namespace
