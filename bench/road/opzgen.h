// Writes large, schema-valid OPZ-STAT-1 reports for benchmarks: N customers with M
// invoice lines each, amounts and dates from a fixed pseudo-random sequence, all totals
// consistent (R8 = R6 + R7, R10 = R8 - R9, customer and form sums). Like a real ledger:
// three kinds of tax numbers, numbers such as 1234/ZG1/2, some invoices in several lines,
// some numbers that differ only in case, Croatian letters in names.
#pragma once

#include <QString>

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
