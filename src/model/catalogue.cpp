/*
 * Static definition rows describe the report's tables and their fields, and the catalogue is built
 * from them. DefineTable turns one table's field rows into a dataset, and the TCatalogue
 * constructor calls it for each row of kTables, keeping the dataset in owned_ and a plain pointer
 * to it in the matching entry. After that, a step picks a conversion mode for the whole catalogue,
 * and a load calls ForgetRows and then EnterElement for the rows it meets. The two sets of
 * definitions are joined by table name alone, so a name has to be spelled the same in both.
 * CreateReportTable stands apart and needs only a dataset and the framework's connection.
 */
#include "model/catalogue.h"

#include "db/fw_db.h"
#include "util/captions.h"

namespace {

// One field of a table. Mode holds a flag set for each ConversionMode, at the mode's number less
// one: Mode[0] is for ReadXml (1), Mode[3] for WriteXml (4). A flag put in the wrong slot takes
// effect in a different step.
struct TFieldDef {
  const char* Name;
  const char* Caption;  // nullptr: the name
  const char* Type;
  int Size;
  bool User;
  TConvFlags Mode[4];
  const char* Column;  // nullptr: derived from the name
};

// One table of the catalogue. The flags decide which steps touch the table, while SheetIndex,
// StartCell and TextOptions describe its block in the workbook.
struct TTableDef {
  const char* Name;
  bool Vertical = false;   // one field a line (header tables), else one record a line
  bool WriteToDb = false;  // the database write takes it
  bool HasCopy = false;    // the calculation makes a copy table of it (RACUN_COPY)
  bool FromSheet = false;  // the workbook load reads its block
  int SheetIndex = 1;      // Podaci 1, Racuni 2, Kupci 3
  const char* StartCell = "A1";
  int TextOptions = 0;  // kavrel::TextOption bits
};

// The digit in these names is the mode the flags are meant for, so kNum2 goes into Mode[1] and
// kNum3 into Mode[2]. The two kHide constants follow the same scheme.
constexpr TConvFlags kNum1 = cfCheckSqlNumeric;
constexpr TConvFlags kNum2 = cfSqlNumericToLocal;
constexpr TConvFlags kNum3 = cfLocalNumericToSql;
// Computed by the calculation: not offered in the workbook, not taken from it.
constexpr TConvFlags kHide2 = cfNotInText;
// Mode 3 covers both reading the workbook and writing the database, so a field with this flag is
// left out of that whole step.
constexpr TConvFlags kHide3 = cfNotInDatabase;

// The order here becomes the order of Entries. Kupac must stay first, because the constructor sets
// KupacIndex to 0. The vertical blocks share column A of sheet 1 and are spaced by their length:
// Zaglavlje starts at A4, its title and two fields end at row 6, row 7 is free and Razdoblje
// starts at A8. A field added to a block that shows in the workbook therefore means moving the
// StartCell of the blocks below it.
const TTableDef kTables[] = {
    {.Name = "Kupac",
     .Vertical = false,
     .WriteToDb = false,
     .HasCopy = false,
     .FromSheet = false,
     .SheetIndex = 3,
     .StartCell = "A1",
     .TextOptions = kavrel::TextTitle | kavrel::TextCaptions | kavrel::TextNames},
    {.Name = "Racun",
     .Vertical = false,
     .WriteToDb = true,
     .HasCopy = true,
     .FromSheet = true,
     .SheetIndex = 2,
     .StartCell = "A1",
     .TextOptions = kavrel::TextTitle | kavrel::TextCaptions | kavrel::TextNames},
    {.Name = "Metapodaci",
     .Vertical = true,
     .WriteToDb = true,
     .HasCopy = false,
     .FromSheet = true,
     .SheetIndex = 1,
     .StartCell = "A1",
     .TextOptions = kavrel::TextTitle | kavrel::TextNames},
    {.Name = "Zaglavlje",
     .Vertical = true,
     .WriteToDb = true,
     .HasCopy = false,
     .FromSheet = true,
     .SheetIndex = 1,
     .StartCell = "A4",
     .TextOptions = kavrel::TextTitle | kavrel::TextNames},
    {.Name = "Tijelo",
     .Vertical = true,
     .WriteToDb = true,
     .HasCopy = false,
     .FromSheet = true,
     .SheetIndex = 1,
     .StartCell = "A31",
     .TextOptions = kavrel::TextTitle | kavrel::TextNames},
    {.Name = "Razdoblje",
     .Vertical = true,
     .WriteToDb = true,
     .HasCopy = false,
     .FromSheet = true,
     .SheetIndex = 1,
     .StartCell = "A8",
     .TextOptions = kavrel::TextTitle | kavrel::TextNames},
    {.Name = "PorezniObveznik",
     .Vertical = true,
     .WriteToDb = true,
     .HasCopy = false,
     .FromSheet = true,
     .SheetIndex = 1,
     .StartCell = "A12",
     .TextOptions = kavrel::TextTitle | kavrel::TextNames},
    {.Name = "Adresa",
     .Vertical = true,
     .WriteToDb = true,
     .HasCopy = false,
     .FromSheet = true,
     .SheetIndex = 1,
     .StartCell = "A19",
     .TextOptions = kavrel::TextTitle | kavrel::TextNames},
    {.Name = "IzvjesceSastavio",
     .Vertical = true,
     .WriteToDb = true,
     .HasCopy = false,
     .FromSheet = true,
     .SheetIndex = 1,
     .StartCell = "A24",
     .TextOptions = kavrel::TextTitle | kavrel::TextNames},
};

// The tax number gets an apostrophe on the way into the workbook and loses it on the way back,
// which keeps its digits as text, leading zeros included. The name is escaped only when the XML is
// written.
const TFieldDef kKupac[] = {
    {"K1", "RedniBroj", "INTEGER", 10, false, {0, 0, 0, 0}, nullptr},
    {"K2", "OznakaPoreznogBroja", "INTEGER", 10, false, {0, 0, 0, 0}, nullptr},
    {"K3", "PorezniBroj", "CHAR", 30, false, {0, cfAddApostrophe, cfStripApostrophe, 0}, nullptr},
    {"K4", "Naziv", "CHAR", 128, false, {0, 0, 0, cfXmlEscape}, nullptr},
    {"K5", "UkupanIznosRacunaKupca", "CURRENCY", 10, false, {kNum1, kNum2, kNum3, 0}, nullptr},
    {"K6", "UkupanIznosPdvKupca", "CURRENCY", 10, false, {kNum1, kNum2, kNum3, 0}, nullptr},
    {"K7", "UkupanUkupanIznosSaPDVKupca", "CURRENCY", 10, false, {kNum1, kNum2, kNum3, 0}, nullptr},
    {"K8", "UkupanPlaceniIznosKupca", "CURRENCY", 10, false, {kNum1, kNum2, kNum3, 0}, nullptr},
    {"K9", "UkupanNeplaceniDioKupca", "CURRENCY", 10, false, {kNum1, kNum2, kNum3, 0}, nullptr},
};

// An invoice line repeats its customer's K1 to K9 under the same names as in kKupac. The fields
// without kHide2 are exactly those marked as the user's, so the workbook offers what the user
// fills in. The typed amounts R6, R7 and R9 also get a local number check in mode 3, which the
// computed R8 and R10 do not need because kHide3 keeps them out. With 19 fields this is the
// longest list; SetInRow has one bit per field index and room for 64.
const TFieldDef kRacun[] = {
    {"K1", "RedniBroj", "INTEGER", 10, false, {0, kHide2, kHide3, 0}, nullptr},
    {"K2", "OznakaPoreznogBroja", "INTEGER", 10, true, {0, 0, 0, 0}, nullptr},
    {"K3", "PorezniBroj", "CHAR", 30, true, {0, cfAddApostrophe, cfStripApostrophe, 0}, nullptr},
    {"K4", "Naziv", "CHAR", 128, true, {0, 0, 0, cfXmlEscape}, nullptr},
    {"K5",
     "UkupanIznosRacunaKupca",
     "CURRENCY",
     10,
     false,
     {0, kNum2 | kHide2, kNum3 | kHide3, 0},
     nullptr},
    {"K6",
     "UkupanIznosPdvKupca",
     "CURRENCY",
     10,
     false,
     {0, kNum2 | kHide2, kNum3 | kHide3, 0},
     nullptr},
    {"K7",
     "UkupanUkupanIznosSaPDVKupca",
     "CURRENCY",
     10,
     false,
     {0, kNum2 | kHide2, kNum3 | kHide3, 0},
     nullptr},
    {"K8",
     "UkupanPlaceniIznosKupca",
     "CURRENCY",
     10,
     false,
     {0, kNum2 | kHide2, kNum3 | kHide3, 0},
     nullptr},
    {"K9",
     "UkupanNeplaceniDioKupca",
     "CURRENCY",
     10,
     false,
     {0, kNum2 | kHide2, kNum3 | kHide3, 0},
     nullptr},
    {"R1", "Redni broj računa", "INTEGER", 10, false, {0, kHide2, kHide3, 0}, nullptr},
    {"R2",
     "BrojIzdanogRacuna",
     "CHAR",
     128,
     true,
     {0, cfAddApostrophe, cfStripApostrophe, 0},
     nullptr},
    {"R3",
     "DatumIzdanogRacuna",
     "DATE",
     10,
     true,
     {cfCheckSqlDate, 0, cfLocalDateToSql | cfCheckLocalDate, 0},
     nullptr},
    {"R4",
     "ValutaPlacanjaRacuna",
     "DATE",
     10,
     true,
     {cfCheckSqlDate, 0, cfLocalDateToSql | cfCheckLocalDate, 0},
     nullptr},
    {"R5",
     "BrojDanaKasnjenja",
     "INTEGER",
     10,
     true,
     // The calculation counts the days itself: what a workbook holds here is not read.
     {cfCheckLocalInteger, cfCheckLocalInteger, kHide3, 0},
     nullptr},
    {"R6",
     "IznosRacuna",
     "CURRENCY",
     10,
     true,
     {kNum1, kNum2, kNum3 | cfCheckLocalNumeric, 0},
     nullptr},
    {"R7",
     "IznosPdv",
     "CURRENCY",
     10,
     true,
     {kNum1, kNum2, kNum3 | cfCheckLocalNumeric, 0},
     nullptr},
    {"R8", "IznosRacunaSaPDV", "CURRENCY", 10, false, {kNum1, kNum2 | kHide2, kHide3, 0}, nullptr},
    {"R9",
     "PlaceniIznosRacuna",
     "CURRENCY",
     10,
     true,
     {kNum1, kNum2, kNum3 | cfCheckLocalNumeric, 0},
     nullptr},
    {"R10",
     "NeplaceniIznosRacuna",
     "CURRENCY",
     10,
     false,
     {kNum1, kNum2 | kHide2, kHide3, 0},
     nullptr},
};

// Only Autor appears in the workbook. The others carry kHide2 but not kHide3, so the database
// write still takes them.
const TFieldDef kMetapodaci[] = {
    {"Naslov", nullptr, "CHAR", 128, false, {0, kHide2, 0, 0}, nullptr},
    {"Autor", nullptr, "CHAR", 128, true, {0, 0, 0, cfXmlEscape}, nullptr},
    {"Datum", nullptr, "CHAR", 128, false, {0, kHide2, 0, 0}, nullptr},
    {"Format", nullptr, "CHAR", 128, false, {0, kHide2, 0, 0}, nullptr},
    {"Jezik", nullptr, "CHAR", 128, false, {0, kHide2, 0, 0}, nullptr},
    {"Identifikator", nullptr, "CHAR", 128, false, {0, kHide2, 0, 0}, nullptr},
    {"Uskladjenost", nullptr, "CHAR", 128, false, {0, kHide2, 0, 0}, nullptr},
    {"Tip", nullptr, "CHAR", 128, false, {0, kHide2, 0, 0}, nullptr},
    {"Adresant", nullptr, "CHAR", 128, false, {0, kHide2, 0, 0}, nullptr},
};

const TFieldDef kZaglavlje[] = {
    {"NaDan", nullptr, "DATE", 10, true, {cfCheckSqlDate, 0, cfLocalDateToSql, 0}, nullptr},
    {"NisuNaplaceniDo",
     nullptr,
     "DATE",
     10,
     true,
     {cfCheckSqlDate, 0, cfLocalDateToSql, 0},
     nullptr},
};

// The column names are set by hand so that a form total sits under the same name as the invoice
// amount it sums: R6 here is the total of R6 in Racun. Queries on the table use these short names,
// not the field names. The last two fields are typed by the user and have columns of their own.
const TFieldDef kTijelo[] = {
    {"UkupanIznosRacunaObrasca", nullptr, "CURRENCY", 10, false, {kNum1, kNum2, kNum3, 0}, "R6"},
    {"UkupanIznosPdvObrasca", nullptr, "CURRENCY", 10, false, {kNum1, kNum2, kNum3, 0}, "R7"},
    {"UkupanIznosRacunaSPdvObrasca",
     nullptr,
     "CURRENCY",
     10,
     false,
     {kNum1, kNum2, kNum3, 0},
     "R8"},
    {"UkupniPlaceniIznosRacunaObrasca",
     nullptr,
     "CURRENCY",
     10,
     false,
     {kNum1, kNum2, kNum3, 0},
     "R9"},
    {"NeplaceniIznosRacunaObrasca",
     nullptr,
     "CURRENCY",
     10,
     false,
     {kNum1, kNum2, kNum3, 0},
     "R10"},
    {"OPZUkupanIznosRacunaSPdv", nullptr, "CURRENCY", 10, true, {kNum1, kNum2, kNum3, 0}, "OP1"},
    {"OPZUkupanIznosPdv", nullptr, "CURRENCY", 10, true, {kNum1, kNum2, kNum3, 0}, "OP2"},
};

const TFieldDef kRazdoblje[] = {
    {"DatumOd", nullptr, "DATE", 10, true, {cfCheckSqlDate, 0, cfLocalDateToSql, 0}, nullptr},
    {"DatumDo", nullptr, "DATE", 10, true, {cfCheckSqlDate, 0, cfLocalDateToSql, 0}, nullptr},
};

// OIB is text, not a number, and takes the same apostrophe round trip as the customer's tax
// number.
const TFieldDef kPorezniObveznik[] = {
    {"OIB", nullptr, "CHAR", 20, true, {0, cfAddApostrophe, cfStripApostrophe, 0}, nullptr},
    // A natural person (a sole trader) files with a first and last name instead of a name.
    {"Ime", nullptr, "CHAR", 128, true, {0, 0, 0, cfXmlEscape}, nullptr},
    {"Prezime", nullptr, "CHAR", 128, true, {0, 0, 0, cfXmlEscape}, nullptr},
    {"Naziv", nullptr, "CHAR", 128, true, {0, 0, 0, cfXmlEscape}, nullptr},
    {"Email", nullptr, "CHAR", 254, true, {0, 0, 0, 0}, nullptr},
};

const TFieldDef kAdresa[] = {
    {"Mjesto", nullptr, "CHAR", 128, true, {0, 0, 0, cfXmlEscape}, nullptr},
    {"Ulica", nullptr, "CHAR", 128, true, {0, 0, 0, cfXmlEscape}, nullptr},
    {"Broj", nullptr, "CHAR", 10, true, {0, 0, 0, 0}, nullptr},
};

// Ime, Prezime and Email also occur in kPorezniObveznik. Field names need to be unique only within
// one table, and a lookup always goes through the table first.
const TFieldDef kIzvjesceSastavio[] = {
    {"Ime", nullptr, "CHAR", 128, true, {0, 0, 0, cfXmlEscape}, nullptr},
    {"Prezime", nullptr, "CHAR", 128, true, {0, 0, 0, cfXmlEscape}, nullptr},
    {"Telefon", nullptr, "CHAR", 100, true, {0, cfAddApostrophe, cfStripApostrophe, 0}, nullptr},
    {"Fax", nullptr, "CHAR", 100, true, {0, cfAddApostrophe, cfStripApostrophe, 0}, nullptr},
    {"Email", nullptr, "CHAR", 254, true, {0, 0, 0, 0}, nullptr},
};

// What the user reads about a field: the form's caption of the field in its own table; an
// invoice line also carries its customer's fields.
QString LabelOf(const QString& table, const QString& field) {
  // The field's own table is tried first, so its caption wins over the customer's. For K3 of
  // Racun, the Kupac caption is used only if Racun has none.
  for (const QString& entry : {table, QStringLiteral("Kupac")}) {
    const QString caption = kavrel::KnownFieldCaption(entry, field);
    if (!caption.isEmpty()) return caption;
  }
  // Without a known caption the field name itself is the label, so a message never shows an empty
  // one.
  return field;
}

// Ties a table name to its field array. It holds a plain pointer, which stays valid because the
// arrays live as long as the program.
struct TFieldTable {
  const char* Name;
  const TFieldDef* Defs;
  size_t Count;
};

// N is deduced from the array, so the count follows when a field is added or removed.
template <size_t N>
constexpr TFieldTable Table(const char* name, const TFieldDef (&defs)[N]) {
  return {name, defs, N};
}

// A table listed in kTables but not here would get a dataset with no fields, and nothing would
// report it.
const TFieldTable kFieldTables[] = {
    Table("Kupac", kKupac),
    Table("Racun", kRacun),
    Table("Metapodaci", kMetapodaci),
    Table("Zaglavlje", kZaglavlje),
    Table("Tijelo", kTijelo),
    Table("Razdoblje", kRazdoblje),
    Table("PorezniObveznik", kPorezniObveznik),
    Table("Adresa", kAdresa),
    Table("IzvjesceSastavio", kIzvjesceSastavio),
};

}  // namespace

// An unknown name gives an empty dataset, not a null pointer: no fields are added and TextOptions
// keeps its default.
std::unique_ptr<TEX_StringDataset> DefineTable(const QString& name) {
  auto ds = std::make_unique<TEX_StringDataset>(name);
  for (const TFieldTable& t : kFieldTables) {
    if (name != QLatin1String(t.Name)) continue;
    for (size_t i = 0; i < t.Count; ++i) {
      const TFieldDef& d = t.Defs[i];
      // The texts go through fromUtf8 because captions hold letters outside ASCII, as in "Redni
      // broj računa". A missing caption is passed as a null string.
      TEX_StringDatasetField* f = ds->AddField(QString::fromUtf8(d.Name),
                                               d.Caption ? QString::fromUtf8(d.Caption) : QString(),
                                               QString::fromUtf8(d.Type), d.Size, 0);
      // The four sets are passed in mode order, which is what lets SetModeAll choose one by
      // number.
      f->SetModeFlags(d.Mode[0], d.Mode[1], d.Mode[2], d.Mode[3]);
      f->UserField = d.User;
      f->Label = LabelOf(name, f->Name);
      // Set after AddField, so the explicit column replaces the derived one; fields without a
      // Column keep theirs.
      if (d.Column) f->ColumnName = QString::fromUtf8(d.Column);
    }
  }
  for (const TTableDef& t : kTables)
    if (name == QLatin1String(t.Name)) ds->TextOptions = t.TextOptions;
  return ds;
}

TCatalogue::TCatalogue() {
  for (const TTableDef& t : kTables) {
    TXInfo e;
    e.Name = QString::fromUtf8(t.Name);
    e.OpenDepth = -1;
    e.ValueLevel = 2;
    e.RowCount = 0;
    e.NewRow = false;
    e.Vertical = t.Vertical;
    e.WriteToDb = t.WriteToDb;
    e.HasCopy = t.HasCopy;
    e.FromSheet = t.FromSheet;
    e.SheetIndex = t.SheetIndex;
    e.StartCell = QString::fromUtf8(t.StartCell);
    // The dataset is on the heap, so the pointer stored in the entry stays valid when owned_ grows
    // and moves its elements.
    owned_.push_back(DefineTable(e.Name));
    e.Data = owned_.back().get();
    Entries.push_back(e);
  }
  // Holds only while Kupac is the first row of kTables.
  KupacIndex = 0;
}

// The copy is a snapshot: changing its RowCount or OpenDepth does not reach the catalogue. Its
// Data pointer, however, leads to the same dataset as the original.
void TCatalogue::FindTable(const QString& name, TXInfo& entry) const {
  for (const TXInfo& e : Entries)
    if (e.Name == name) entry = e;
}

int TCatalogue::IndexOf(const QString& name) const {
  for (int i = 0; i < Count(); ++i)
    if (Entries[i].Name == name) return i;
  return -1;
}

// The catalogue keeps ownership, so the pointer must not be deleted or outlive it. An unknown name
// gives nullptr.
TEX_StringDataset* TCatalogue::Dataset(const QString& name) const {
  const int i = IndexOf(name);
  return i < 0 ? nullptr : Entries[i].Data;
}

// The mode stays in force until the next call, so a step has to set its own before it converts
// values. The enum values 1 to 4 are passed on as they are and must not be renumbered.
void TCatalogue::SetModeAll(kavrel::ConversionMode mode) {
  for (TXInfo& e : Entries) e.Data->SetMode(static_cast<int>(mode));
}

void TCatalogue::EnterElement(const QString& name, int depth, int line) {
  const int i = IndexOf(name);
  // An element that is not a catalogue table is passed over without any change.
  if (i < 0) return;
  TXInfo& e = Entries[i];
  e.OpenDepth = depth;
  ++e.RowCount;
  // The line is set just around AppendRow and cleared after it, so a row appended elsewhere does
  // not inherit this element's line.
  e.Data->SourceLine = line;
  e.Data->AppendRow();
  e.Data->SourceLine = 0;
  e.NewRow = true;
  // Cleared for each row; otherwise a field given in the first invoice would count as repeated in
  // the second.
  e.SetInRow = 0;
}

// The datasets themselves stay, so Data pointers held elsewhere remain valid. SetInRow is left
// alone because EnterElement clears it whenever a row opens.
void TCatalogue::ForgetRows() {
  FileFindings.clear();
  for (TXInfo& e : Entries) {
    e.Data->ClearRows();
    e.Data->ErrorText.clear();
    e.Data->Log.clear();
    e.Data->SourceSheet.clear();
    e.RowCount = 0;
    e.OpenDepth = -1;
    e.NewRow = false;
  }
}

bool CreateReportTable(TFW_Framework& fw, const TEX_StringDataset& data, bool copy) {
  // For a dataset whose TableName is RACUN, copy gives RACUN_COPY with the same fields.
  const QString table = data.TableName + (copy ? QStringLiteral("_COPY") : QString());
  // This refills the framework's shared FieldMap, so whatever map a caller had there before is
  // gone.
  data.FillFieldMap(fw.FieldMap);
  QString error;
  if (!CreateTableFromMap(fw.Connection, fw.FieldMap, table, false, false, false, false, &error)) {
    fw.ShowError(error);
    return false;
  }
  return true;
}
