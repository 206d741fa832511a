// What a table of check cases expects of a finding: customer, invoice, field and value exactly,
// fragments of the problem and the fix.
#pragma once

#include <gtest/gtest.h>

#include <QString>

#include "util/finding.h"

// c: a case with Customer, Invoice, Field, Value, Problem and Fix as UTF-8 texts.
template <typename TCase>
void ExpectFinding(const kavrel::Finding& f, const TCase& c) {
  EXPECT_EQ(f.Customer, QString::fromUtf8(c.Customer));
  EXPECT_EQ(f.Invoice, QString::fromUtf8(c.Invoice));
  EXPECT_EQ(f.Field, QString::fromUtf8(c.Field));
  EXPECT_EQ(f.Value, QString::fromUtf8(c.Value));
  EXPECT_TRUE(f.Problem.contains(QString::fromUtf8(c.Problem))) << f.Problem.toStdString();
  EXPECT_TRUE(f.Fix.contains(QString::fromUtf8(c.Fix))) << f.Fix.toStdString();
}
