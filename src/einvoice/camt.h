// Reading payments received: bank statements in ISO 20022 camt.053 (every version of
// camt.053.001.xx: the layouts differ only in where a few elements sit) and a simple sheet
// of payments (invoice number, date, amount) for those without statements. Only booked
// credits are payments; debits, pending entries and reversals are counted and left out.
#pragma once

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QStringList>
#include <vector>

#include "einvoice/saxfile.h"

namespace kavrel::einv {

// One payment received: a credit transaction of a statement, or a line of a payments sheet.
struct TPayment {
  QString File;
  int Line = 0;  // of the entry (statement) or the line (sheet)
  QDate BookingDate;
  QString BookingText;  // as written
  qint64 Cents = 0;
  QString AmountText;  // as written
  QString Currency;
  QString Payer;
  // Structured creditor references (a model written apart, "HR01" in the type, is put before
  // the reference).
  QStringList References;
  QString Text;           // remittance text, additional information
  QString InvoiceNumber;  // a sheet's line names the invoice itself
};

struct TStatementRead {
  bool IsStatement = false;  // a camt.053 document
  QString Root;              // the document element, when it is not one
  QString Error;             // a file that cannot be read, with ErrorLine
  int ErrorLine = 0;
  std::vector<TPayment> Credits;
  // Entries left out; Refused names credits that cannot be read (no amount, no date), each
  // "redak N: why".
  int Debits = 0, NotBooked = 0, Reversals = 0;
  QStringList Refused;
};

TStatementRead ReadCamtFile(const QString& path, const TSaxLimits& limits = {});
TStatementRead ReadCamtBytes(const QByteArray& bytes, const QString& name,
                             const TSaxLimits& limits = {});

// A payments sheet as text: one payment a line, "number;date;amount" (a tab, a semicolon or a
// comma between them; a first line of captions is skipped). Lines that cannot be read go to
// Refused, with their line numbers.
TStatementRead ReadPaymentSheet(const QString& path);
TStatementRead ReadPaymentSheetText(const QString& text, const QString& name);

}  // namespace kavrel::einv
