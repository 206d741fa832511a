// The pre-filing check: what stands between a calculated report and a file the tax
// authority accepts. It runs after the calculation, reads the project database, writes
// nothing but the writer's metadata stamp (date and identifier, which every write renews)
// and returns findings (util/finding.h):
//
//   1. every finding of core.LoadFindings (what the load refused or changed), as they are
//      and in their order; the check's own findings (2 and 3) follow, errors before
//      warnings, each kind in the order of the form;
//   2. the form's rules beyond the schema (CheckRules below);
//   3. the official schema applied to the document the writer would write, built in
//      memory (xml/schema/schemacheck.h); a schema error on a field a rule already named is
//      left out, and so are errors of totals when the invoices under them have one.
//
// Errors mean: do not file, do not write (unless the user says so); warnings are worth a
// look. Every text is Croatian; the run log gets English lines under the step "Check".
#pragma once

#include <QString>

#include "model/checkdata.h"
#include "util/finding.h"

class TCatalogue;
class TKavrelCore;

namespace kavrel {

// The form's rules beyond the schema:
// - header dates filled in and in order: DatumOd <= DatumDo <= NaDan <= NisuNaplaceniDo;
// - the taxpayer's OIB, and the tax number of every customer of kind 1, is 11 digits with
//   a valid ISO 7064 MOD 11,10 check digit;
// - every customer has a kind 1..3 and a tax number (errors); a customer without invoices
//   (warning); no customers at all (error);
// - no negative amount, paid not above the amount with VAT (errors); issue and due date
//   filled in (errors); due after the cut-off NisuNaplaceniDo, issued after due (warnings);
// - telephone and fax in the schema's form +\d{8,13}, with the corrected number as the
//   fix where it can be worked out ("01/123-456" -> "+3851123456");
// - tax numbers, and invoice numbers of one customer, that differ only in case, blanks
//   or accents (warnings).
// Values are shown in local notation without grouping ("1234,50"; dates as d.M.yyyy).
Findings CheckRules(const TCheckData& data);

// Customers as loaded (the catalogue's Kupac rows) that have no invoice line and so drop
// out of the form: a warning each, placed at the customer's line or sheet row.
Findings CheckLoadedCustomers(const TCatalogue& catalogue);

// Invoice lines as loaded whose amount (an error) or VAT (a warning) was left empty: the
// calculation counts an empty amount as 0, so the form would carry 0 without a word. A value
// the load refused is named by the load, not here.
Findings CheckLoadedAmounts(const TCatalogue& catalogue);

// Totals an XML report gives (a customer's K5..K9, the form's totals) that differ from the
// sums the calculation made of its invoices, which go into the form instead: a warning per
// customer and one for the form, naming the value as loaded and the sum (a file cut short
// shows so). Totals left empty, and a workbook's, are not compared.
Findings CheckLoadedTotals(const TCatalogue& catalogue, const TCheckData& calculated);

// A workbook's invoice lines whose customer's kind (K2) or tax number (K3) is empty: an error
// per column naming its rows (a ledger that names the customer on its first line only, or
// in merged cells). The customer such lines make is then not named for it again.
Findings CheckLoadedTaxNumbers(const TCatalogue& catalogue);

// Reads the rules' data from the project database on the shared connection (connected).
// False with a Croatian error text when a table or column cannot be read.
bool LoadCheckData(TKavrelCore& core, TCheckData& data, QString* error);
// The same for the header only; Customers and Invoices stay as they are (the check takes
// them from the document's reads, BuildXmlDocument).
bool LoadCheckHeader(TKavrelCore& core, TCheckData& data, QString* error);

// The whole check (see the top of this file) on the current project database.
// The schema is the program folder's (SchemaFileIn(core.Fw.Info.AppFolder)). A database
// that cannot be read, or STOP while the document is built, is an error finding: an
// incomplete check never passes as clean.
Findings CheckReport(TKavrelCore& core);

// ISO 7064 MOD 11,10 over 11 digits (the Croatian OIB).
bool OibValid(const QString& oib);
// The telephone number as the schema wants it (+ and 8 to 13 digits) from what was typed:
// separators dropped, "00" and a national leading 0 turned into +385 ("01/123-456" ->
// "+3851123456"). Empty when no sure form can be made.
QString SuggestPhone(const QString& typed);
// The key under which two spellings count as the same: blanks dropped, accents removed
// (đ as d), case folded.
QString SpellingKey(const QString& s);

}  // namespace kavrel
