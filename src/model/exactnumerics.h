// Exact NUMERIC values through the Qt driver, for the reads that show or write money.
#pragma once

#include <QSqlDriver>

#include "db/fw_connection.h"

namespace kavrel {

// The Qt driver hands NUMERIC values back as doubles, which round an amount of 16 digits and
// more; a query made on the connection while this lives gets them as their exact decimal
// text (the Firebird driver's high precision). The connection's setting is put back after.
class ExactNumerics {
 public:
  explicit ExactNumerics(const TFW_Connection& c) : driver_(c.Db().driver()) {
    if (driver_) {
      old_ = driver_->numericalPrecisionPolicy();
      driver_->setNumericalPrecisionPolicy(QSql::HighPrecision);
    }
  }
  ~ExactNumerics() {
    if (driver_) driver_->setNumericalPrecisionPolicy(old_);
  }
  ExactNumerics(const ExactNumerics&) = delete;
  ExactNumerics& operator=(const ExactNumerics&) = delete;

 private:
  QSqlDriver* driver_;
  QSql::NumericalPrecisionPolicy old_ = QSql::LowPrecisionDouble;
};

}  // namespace kavrel
