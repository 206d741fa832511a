// What the form's rules look at, as read from the project database. Apart from check.h so
// that the XML writer, which reads the customers and invoices for the document anyway, can
// hand them to the check instead of the check reading them a second time.
#pragma once

#include <QDate>
#include <QString>
#include <QVariant>
#include <array>
#include <cmath>
#include <optional>
#include <vector>

#include "util/amount.h"
#include "util/fw_utils.h"

namespace kavrel {

struct TCheckHeader {
  QDate DatumOd, DatumDo, NaDan, NisuNaplaceniDo;  // invalid: not filled in
  bool HasTaxpayer = false;                        // POREZNIOBVEZNIK has a row
  QString Oib;
  QString Naziv, Ime, Prezime;  // a company's name, or a natural person's names
  QString Telefon, Fax;         // of the person who compiled the report
  // The form's totals as calculated (TIJELO R6..R10), in whole cents; empty: NULL or no row.
  std::array<std::optional<qint64>, 5> Totals{};
};
struct TCheckCustomer {  // KUPAC
  qint64 K1 = 0;
  std::optional<qint64> K2;                       // kind of tax number; empty: NULL
  QString K3;                                     // tax number
  QString K4;                                     // name
  std::array<std::optional<qint64>, 5> Totals{};  // K5..K9 as calculated, in cents
};
struct TCheckInvoice {  // RACUN_COPY: what the form lists
  qint64 K1 = 0;
  QString R2;
  QDate R3, R4;
  std::optional<qint64> R6, R7, R8, R9;  // in whole cents
};
struct TCheckData {
  TCheckHeader Header;
  std::vector<TCheckCustomer> Customers;  // in ascending K1
  std::vector<TCheckInvoice> Invoices;    // in ascending K1; within one, as stored
};

// Database values as the rules take them: NULL (or no number) is empty.
inline std::optional<qint64> CheckInt(const QVariant& v) {
  if (v.isNull() || !v.isValid()) return std::nullopt;
  bool ok = false;
  const qint64 n = v.toLongLong(&ok);
  return ok ? std::optional<qint64>(n) : std::nullopt;
}
// An amount in whole cents: exact from an integer or decimal text; a double (a driver
// that gives one) to its nearest cent.
inline std::optional<qint64> CheckNumber(const QVariant& v) {
  if (v.isNull() || !v.isValid()) return std::nullopt;
  switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
      return ScaledToCents(v.toLongLong(), 0);
    case QMetaType::Double: {
      const double d = v.toDouble() * 100;
      if (!std::isfinite(d) || std::fabs(d) >= 9.2e18) return std::nullopt;
      return std::llround(d);
    }
    default:
      return CentsOfText(v.toString().trimmed());
  }
}
inline QDate CheckDate(const QVariant& v) {
  if (v.isNull()) return QDate();
  if (v.typeId() == QMetaType::QDateTime) return v.toDateTime().date();
  return v.toDate();
}

}  // namespace kavrel
