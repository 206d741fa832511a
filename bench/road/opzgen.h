// Writes large, schema-valid OPZ-STAT-1 reports for benchmarks: N customers with M
// invoice lines each, amounts and dates from a fixed pseudo-random sequence, all totals
// consistent (R8 = R6 + R7, R10 = R8 - R9, customer and form sums). Like a real ledger:
// three kinds of tax numbers, numbers such as 1234/ZG1/2, some invoices in several lines,
// some numbers that differ only in case, Croatian letters in names.
#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <vector>

struct TOpzGenOptions {
  int Customers = 20000;
  int InvoicesPerCustomer = 5;
  unsigned Seed = 20240420;
};

struct TOpzGenResult {
  qint64 Invoices = 0;
  qint64 Bytes = 0;
  qint64 TotalCents[5] = {0, 0, 0, 0, 0};  // R6, R7, R8, R9, R10 over all invoices
};

// Whole file or nothing; false with error filled on failure.
bool GenerateOpzReport(const QString& path, const TOpzGenOptions& o, TOpzGenResult* result,
                       QString* error);

// One customer of a generated report and its invoice lines as typed (amounts in cents,
// dates yyyy-mm-dd, R5 the days late at the report's cut-off date, 2024-04-20).
struct TOpzGenInvoice {
  QByteArray R2, R3, R4;
  int R5 = 0;
  qint64 R6 = 0, R7 = 0, R9 = 0;
};
struct TOpzGenCustomer {
  int K1 = 0;
  int K2 = 1;
  QByteArray K3;
  QByteArray K4;  // UTF-8, not escaped
  std::vector<TOpzGenInvoice> Invoices;
};

// The customers GenerateOpzReport writes, in order, each handed to each; each returns false
// to end the walk (then so does this).
bool GenerateOpzCustomers(const TOpzGenOptions& o,
                          const std::function<bool(const TOpzGenCustomer&)>& each);
