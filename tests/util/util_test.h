// Shared bits of the utility tests: readable failure output for Qt values, a fixture that
// puts the process-wide format sets back as start-up leaves them, and an environment guard.
#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDate>
#include <QString>
#include <ostream>

#include "util/fw_utils.h"

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QDate& d, std::ostream* os) {
  *os << (d.isValid() ? d.toString(Qt::ISODate).toStdString() : std::string("invalid date"));
}
inline void PrintTo(const TFW_FormatInfo& f, std::ostream* os) {
  *os << "{" << f.ShortDateFormat.toStdString() << " '" << QString(f.DateSeparator).toStdString()
      << "' '" << QString(f.DecimalSeparator).toStdString() << "' '"
      << QString(f.ThousandSeparator).toStdString() << "'}";
}

// The format sets are process-wide: every test starts from and leaves the start-up state.
class TFormatTest : public ::testing::Test {
 protected:
  void SetUp() override { InitUtils(); }
  void TearDown() override { InitUtils(); }
};

// Sets or unsets an environment variable for one scope.
class TEnvGuard {
 public:
  explicit TEnvGuard(const char* name) : name_(name), had_(qEnvironmentVariableIsSet(name)) {
    old_ = qgetenv(name);
  }
  ~TEnvGuard() {
    if (had_)
      qputenv(name_, old_);
    else
      qunsetenv(name_);
  }
  void Set(const QString& v) { qputenv(name_, v.toUtf8()); }
  void Unset() { qunsetenv(name_); }

 private:
  const char* name_;
  bool had_;
  QByteArray old_;
};
