// From the documents read and the payments received to the report's invoices: no I/O, no
// core, so that every rule can be tested on its own. The rules:
// - an invoice (380 and the like, or a corrected one, 384, that names no invoice it
//   replaces) is one line of its buyer; a corrected invoice that names an invoice of the set
//   (BT-25) replaces it: the original is left out, payments and credit notes to the
//   original's number go to the corrected one;
// - a credit note (a CreditNote, or an Invoice of type 381) issued by NisuNaplaceniDo reduces
//   the amount without VAT (BT-109) and the VAT (BT-110) of the one invoice it names;
// - a payment goes to the invoice its structured reference names (BT-83 against the
//   statement's creditor reference, the Croatian model "HRnn" written together, apart or
//   left out), else to the invoices its text names by reference, else by number; a payment
//   naming several invoices is split only when it pays exactly what they still owe;
//   anything else is a warning, never a guess; what is booked by NisuNaplaceniDo counts;
// - paid in advance (BT-113) is paid;
// - the report holds an invoice issued by the period's end (DatumDo), due by NisuNaplaceniDo
//   and not fully paid (or credited) by then.
#pragma once

#include <QDate>
#include <QString>
#include <QStringList>
#include <vector>

#include "einvoice/camt.h"
#include "einvoice/ubl.h"

namespace kavrel::einv {

struct TAssembleOptions {
  QDate DatumOd, DatumDo, NaDan, NisuNaplaceniDo;
  QString Root;  // the folder of the invoices: places are given relative to it
};

// One finding about a document or a payment, in words the user reads.
struct TEFinding {
  bool Error = false;
  QString Place;    // "e-račun R-2024-0041.xml, redak 3", "izvod izvod-03.xml, redak 210"
  QString Term;     // "BT-9 datum dospijeća"
  QString Invoice;  // its number, when it concerns one
  QString Customer;
  QString Value;
  QString Problem;
  QString Fix;
};

struct TReportLine {
  int K2 = 3;
  QString K3, K4;
  QString R2;
  QDate R3, R4;
  qint64 R6 = 0, R7 = 0, R9 = 0;
  QString File;
};

struct TSeller {
  QString Oib, Name, Street, Number, City, Email;
};

struct TAssembled {
  std::vector<TReportLine> Lines;  // in the order of the files
  TSeller Seller;
  QStringList Sellers;  // more than one: every one of them ("OIB Naziv")
  std::vector<TEFinding> Findings;
  // What the log counts.
  int Invoices = 0, CreditNotes = 0, Corrections = 0;
  int Paid = 0, Credited = 0, NotDue = 0, AfterPeriod = 0, Left = 0;
  int Payments = 0, Matched = 0, Split = 0, Unmatched = 0, Ambiguous = 0, Late = 0;
};

TAssembled Assemble(const std::vector<TUblDocument>& docs, const std::vector<TPayment>& payments,
                    const TAssembleOptions& options);

// The key references and numbers are compared by: upper case, without blanks.
QString ReferenceKey(const QString& text);
// A buyer's kind of tax number (K2: 1 OIB, 2 EU VAT number, 3 other) and the number (K3).
void BuyerTaxNumber(const TUblParty& buyer, int* k2, QString* k3);

}  // namespace kavrel::einv
