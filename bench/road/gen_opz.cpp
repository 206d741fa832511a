// gen_opz OUT.xml [CUSTOMERS [INVOICES_PER_CUSTOMER]]: writes a large OPZ-STAT-1 report.
#include <QCoreApplication>
#include <cstdio>

#include "opzgen.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList a = app.arguments();
  // A first argument with a leading dash gets the usage text, so a mistyped option does not become
  // the name of a large file.
  if (a.size() < 2 || a.size() > 4 || a[1].startsWith('-')) {
    std::fprintf(stderr, "usage: gen_opz OUT.xml [CUSTOMERS [INVOICES_PER_CUSTOMER]]\n");
    return 1;
  }
  TOpzGenOptions o;
  if (a.size() > 2) o.Customers = a[2].toInt();
  if (a.size() > 3) o.InvoicesPerCustomer = a[3].toInt();
  // toInt gives 0 for text that is not a number or does not fit an int, so this test catches those
  // along with zero and negative counts.
  if (o.Customers < 1 || o.InvoicesPerCustomer < 1) {
    std::fprintf(stderr, "gen_opz: the counts must be positive numbers\n");
    return 1;
  }
  TOpzGenResult r;
  QString error;
  if (!GenerateOpzReport(a[1], o, &r, &error)) {
    std::fprintf(stderr, "gen_opz: %s\n", qPrintable(error));
    return 1;
  }
  std::printf("%s: %d customers, %lld invoices, %lld bytes\n", qPrintable(a[1]), o.Customers,
              static_cast<long long>(r.Invoices), static_cast<long long>(r.Bytes));
  return 0;
}
