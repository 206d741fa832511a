// One finding of the pre-filing check, or of a load that refused or changed a value:
// what the user reads to find and mend the fault. Every text is Croatian.
#pragma once

#include <QString>
#include <vector>

namespace kavrel {

enum class Severity {
  Error,    // greška: the report must not be filed as it is
  Warning,  // upozorenje: worth a look, filing may go on
};

struct Finding {
  Severity Level = Severity::Error;
  // Where the user finds it: "Racuni, red 17" (workbook sheet and row as shown), "redak 23"
  // (XML line); empty when the finding has no one place.
  QString Place;
  // The customer ("kupac 3, Naziv d.o.o.") and invoice number it concerns, when known.
  QString Customer;
  QString Invoice;
  // The customer's tax number and name as stored, when the finding has a customer: where its
  // lines are is looked up by them (not shown; a customer without a name has only these).
  QString CustomerTaxNumber;
  QString CustomerName;
  // The field's Croatian caption ("Iznos PDV-a").
  QString Field;
  // The value as the user typed it.
  QString Value;
  // What is wrong and how to mend it.
  QString Problem;
  QString Fix;
};

using Findings = std::vector<Finding>;

// "GREŠKA" or "UPOZORENJE".
QString SeverityWord(Severity level);
// One line: the severity word, then place, customer, invoice, field, the value in quotes,
// the problem and the fix, separated by ": " and "; ".
QString FindingLine(const Finding& f);
int CountOf(const Findings& list, Severity level);
// A count with its noun in the form Croatian takes after it: "1 greška", "3 greške",
// "5 grešaka", "21 greška", "12 grešaka"; "1 upozorenje", "2 upozorenja", "11 upozorenja".
QString CountText(int n, Severity level);
// The check's counts as every summary says them: "1 greška, 2 upozorenja".
QString CountsText(int errors, int warnings);

}  // namespace kavrel
