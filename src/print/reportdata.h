// The datasets a report layout reads: each query is loaded once into memory, and a detail
// dataset finds the rows of the current master row through an index on its link field
// (a lookup per customer instead of a re-query, which keeps 10,000 invoices fast).
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <vector>

#include "print/reportlayout.h"
#include "util/fw_utils.h"

class TReportDataset {
 public:
  TReportDataset() = default;
  explicit TReportDataset(const QString& name) : Name(name) {}

  QString Name;         // the name a layout uses, e.g. frDBKupac
  bool Active = false;  // false: the query could not be opened; the dataset has no rows
  // Master-detail link: the rows shown are those whose LinkField equals MasterField of
  // the master's current row. Empty Master: a dataset of its own.
  QString Master;
  QString MasterField;
  QString LinkField;

  // Field names are kept upper case; lookups ignore case.
  void SetFields(const QStringList& fields);
  const QStringList& Fields() const { return fields_; }
  int FieldIndex(const QString& field) const;
  // Display format of a numeric field without a format of its own ("0.00").
  void SetDisplayFormat(const QString& field, const QString& pattern);
  QString DisplayFormat(int field) const;

  void AddRow(std::vector<QVariant> values);  // padded or cut to the field count
  void Clear();
  int RowCount() const { return static_cast<int>(rows_.size()); }
  const QVariant& Value(int row, int field) const;
  QVariant Value(int row, const QString& field) const;

  // Rows whose LinkField equals key, in load order (built on first use after loading).
  const std::vector<int>& RowsFor(const QString& key) const;

 private:
  QStringList fields_;
  QHash<QString, int> fieldIndex_;
  QHash<int, QString> displayFormats_;
  std::vector<std::vector<QVariant>> rows_;
  mutable QHash<QString, std::vector<int>> index_;
  mutable bool indexed_ = false;
};

// The text form under which master and detail values are compared: numbers as integers
// when they are whole (K1 may come back as 1, 1.0 or "1"), other values trimmed.
QString LinkKey(const QVariant& v);

// Everything a rendering needs: the datasets, the layout and the notation of numbers and
// dates (local notation: 1.234,50 and the regional short date).
struct TReportData {
  std::vector<TReportDataset> Datasets;
  TReportLayout Layout;
  TFW_FormatInfo Format;
  // Set once the queries are loaded, so that a caller can still open the layout editor
  // when only the layout file failed.
  bool DataReady = false;
  QString LayoutPath;

  TReportDataset* Find(const QString& name);
  const TReportDataset* Find(const QString& name) const;
};
