// The calculation against a customer-by-customer reference on a ledger like a real one:
// three kinds of tax numbers, invoice numbers such as 1234/ZG1/2, several lines under one
// invoice number, Croatian letters, invoices due after the cut-off date, lines loaded in
// no particular order. Nothing here touches what the mends changed (empty amounts or tax
// numbers, numbers differing only in case or accents), so both must give the same tables.
#include <gtest/gtest.h>

#include <QDate>
#include <algorithm>
#include <random>

#include "calc/calc.h"
#include "calc_fixture.h"

namespace {

const QString kTijelo = QStringLiteral("select R6, R7, R8, R9, R10 from TIJELO");

QString Oib(std::mt19937& rnd) {
  QString d;
  for (int i = 0; i < 10; ++i) d += QChar('0' + int(rnd() % 10));
  int a = 10;
  for (QChar c : d) {
    a = (a + c.digitValue()) % 10;
    if (a == 0) a = 10;
    a = (a * 2) % 11;
  }
  const int check = (11 - a) % 10;
  return d + QChar('0' + check);
}

QString Cents(long long c) {
  return QStringLiteral("%1,%2").arg(c / 100).arg(c % 100, 2, 10, QLatin1Char('0'));
}

std::vector<TInvoiceLine> Ledger(int customers) {
  std::mt19937 rnd(4242);
  const char* const names[] = {"Građevinski obrt Đurđević", "Pekarnica Kruščić",
                               "Žitni mlin Škrinjarić", "Ljekarna Čačić", "Stolarija Ćosić"};
  std::vector<TInvoiceLine> lines;
  for (int c = 0; c < customers; ++c) {
    const int roll = int(rnd() % 100);
    const QString kind = roll < 90   ? QStringLiteral("1")
                         : roll < 98 ? QStringLiteral("2")
                                     : QStringLiteral("3");
    QString k3 = kind == QLatin1String("1")   ? Oib(rnd)
                 : kind == QLatin1String("2") ? QStringLiteral("SI%1").arg(10000000 + c)
                                              : QStringLiteral("P%1X").arg(700000 + c);
    const QString name = QString::fromUtf8(names[c % 5]) + QStringLiteral(" %1 d.o.o.").arg(c);
    const int invoices = 1 + int(rnd() % 6);
    for (int i = 0; i < invoices; ++i) {
      const QString r2 = QStringLiteral("%1/ZG%2/%3").arg(1000 + c).arg(1 + i % 3).arg(i);
      const int parts = rnd() % 7 == 0 ? 3 : 1;  // some invoices in several lines
      for (int p = 0; p < parts; ++p) {
        const QDate issued = QDate(2023, 10, 1).addDays(int(rnd() % 200));
        const QDate due = issued.addDays(15 + int(rnd() % 45));
        const long long r6 = 100 + rnd() % 500000, r7 = r6 / 4, r9 = rnd() % 3 == 0 ? r6 / 2 : 0;
        lines.push_back({kind, k3, name, r2, issued.toString(QStringLiteral("d.M.yyyy")),
                         due.toString(QStringLiteral("d.M.yyyy")), QString(), Cents(r6), Cents(r7),
                         Cents(r9)});
      }
    }
  }
  std::shuffle(lines.begin(), lines.end(), rnd);
  return lines;
}

class CalcReference : public TCalcFixture {
 protected:
  QString Money(double d) { return QString::number(d, 'f', 2); }

  // Customer by customer, as the calculation used to go: the customer list, the first line's
  // name, the sums of its lines, and its lines grouped by invoice number.
  void Reference(const QDate& cutOff, TTable* kupac, TTable* copy, TTable* tijelo) {
    double form[5] = {0, 0, 0, 0, 0};
    int k1 = 0;
    for (const QStringList& customer :
         Select(QStringLiteral("select distinct K2, K3 from racun order by K2, K3"))) {
      ++k1;
      auto open = [&](TFW_Query& q, const QString& sql) {
        QString err;
        ASSERT_TRUE(q.Prepare(sql, &err)) << err.toStdString();
        q.Bind(QStringLiteral(":K2"), customer[0].toInt());
        q.Bind(QStringLiteral(":K3"), customer[1]);
        ASSERT_TRUE(q.Exec(&err)) << err.toStdString();
      };
      TFW_Query name(fw_->Connection), sums(fw_->Connection), inv(fw_->Connection);
      open(name, QStringLiteral("select K4 from RACUN where K2=:K2 and K3=:K3"));
      open(sums, QStringLiteral("select sum(R6), sum(R7), sum(R6 + R7), sum(R9), "
                                "sum(R6 + R7 - R9) from RACUN where K2=:K2 and K3=:K3"));
      QStringList k = customer;
      k.prepend(QString::number(k1));
      k << name.Value(0).toString();
      for (int i = 0; i < 5; ++i) k << Money(sums.Value(i).toDouble());
      kupac->push_back(k);
      open(inv, QStringLiteral("select R2, max(R3), max(R4), sum(R6), sum(R7), sum(R9) from RACUN "
                               "where K2=:K2 and K3=:K3 group by R2 order by R2"));
      int r1 = 0;
      for (; !inv.Eof(); inv.Next()) {
        const double r6 = inv.Value(3).toDouble(), r7 = inv.Value(4).toDouble(),
                     r9 = inv.Value(5).toDouble();
        const double v[5] = {r6, r7, r6 + r7, r9, r6 + r7 - r9};
        QStringList row = {QString::number(k1),
                           customer[0],
                           customer[1],
                           QString::number(++r1),
                           inv.Value(0).toString(),
                           inv.Value(1).toDate().toString(Qt::ISODate),
                           inv.Value(2).toDate().toString(Qt::ISODate),
                           QString::number(inv.Value(2).toDate().daysTo(cutOff))};
        for (int i = 0; i < 5; ++i) {
          row << Money(v[i]);
          form[i] += v[i];
        }
        copy->push_back(row);
      }
    }
    QStringList t;
    for (double f : form) t << Money(f);
    tijelo->push_back(t);
  }
};

TEST_F(CalcReference, SameTablesAsCustomerByCustomer) {
  SetCutOff(QStringLiteral("20.3.2024"));
  const std::vector<TInvoiceLine> lines = Ledger(400);
  AddLines(lines);
  WriteDb();
  TTable kupac, copy, tijelo;
  Reference(QDate(2024, 3, 20), &kupac, &copy, &tijelo);
  ASSERT_EQ(kupac.size(), 400u);
  ASSERT_GT(copy.size(), 1000u);
  ASSERT_LT(copy.size(), lines.size());  // some lines were merged

  ASSERT_TRUE(CalculateReport(*core_).IsDone());
  EXPECT_EQ(Select(kKupac), kupac);
  EXPECT_EQ(Select(kCopy), copy);
  EXPECT_EQ(Select(kTijelo), tijelo);
  ExpectTotalsAddUp();
  // Both signs of the days of delay occur, so the comparison covers them.
  EXPECT_EQ(Select(QStringLiteral("select sign(min(R5)), sign(max(R5)) from RACUN_COPY")),
            (TTable{{"-1", "1"}}));
}

}  // namespace
