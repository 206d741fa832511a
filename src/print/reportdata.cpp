/*
 * Keeps query results in memory and answers lookups by row, field and link key. Fields are set
 * first, then rows; RowsFor builds its index on the first call and again after the fields or rows
 * have changed. Both sides of a master-detail link have to pass through LinkKey, or equal numbers
 * of different types would not meet.
 */
#include "print/reportdata.h"

#include <cmath>

void TReportDataset::SetFields(const QStringList& fields) {
  fields_.clear();
  fieldIndex_.clear();
  for (const QString& f : fields) {
    const QString up = f.trimmed().toUpper();
    // Of two equal names the later one wins the lookup, though both keep their column.
    fieldIndex_.insert(up, static_cast<int>(fields_.size()));
    fields_ << up;
  }
  indexed_ = false;
}

int TReportDataset::FieldIndex(const QString& field) const {
  return fieldIndex_.value(field.trimmed().toUpper(), -1);
}

void TReportDataset::SetDisplayFormat(const QString& field, const QString& pattern) {
  const int i = FieldIndex(field);
  // A pattern for an unknown field is dropped silently.
  if (i >= 0) displayFormats_.insert(i, pattern);
}

QString TReportDataset::DisplayFormat(int field) const { return displayFormats_.value(field); }

void TReportDataset::AddRow(std::vector<QVariant> values) {
  values.resize(fields_.size());
  rows_.push_back(std::move(values));
  indexed_ = false;
}

// Fields and display formats stay, so the dataset can be filled again.
void TReportDataset::Clear() {
  rows_.clear();
  index_.clear();
  indexed_ = false;
}

const QVariant& TReportDataset::Value(int row, int field) const {
  static const QVariant kNull;
  // FieldIndex gives -1 for an unknown name, which ends here as a null value.
  if (row < 0 || row >= RowCount() || field < 0 || field >= fields_.size()) return kNull;
  return rows_[row][field];
}

QVariant TReportDataset::Value(int row, const QString& field) const {
  return Value(row, FieldIndex(field));
}

const std::vector<int>& TReportDataset::RowsFor(const QString& key) const {
  static const std::vector<int> kNone;
  if (!indexed_) {
    index_.clear();
    // With no such field the index stays empty and every key finds no rows.
    const int f = FieldIndex(LinkField);
    if (f >= 0)
      for (int r = 0; r < RowCount(); ++r) index_[LinkKey(rows_[r][f])].push_back(r);
    indexed_ = true;
  }
  const auto it = index_.constFind(key);
  return it == index_.cend() ? kNone : *it;
}

QString LinkKey(const QVariant& v) {
  if (v.isNull() || !v.isValid()) return QString();
  switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Short:
      return QString::number(v.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float: {
      const double d = v.toDouble();
      // Below 9e15 a double holds each whole number exactly, so the cast loses nothing: 1.0
      // becomes "1", while 2.5 goes on as "2.5".
      if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9e15)
        return QString::number(static_cast<qint64>(d));
      return QString::number(d, 'g', 17);
    }
    default:
      break;
  }
  const QString s = v.toString().trimmed();
  // "1.0" from a driver that hands numbers back as text links like 1.
  bool ok = false;
  const double d = s.toDouble(&ok);
  // Text is normalised the same way, so "007" links like 7; longer numbers stay as text.
  if (ok && std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9e15)
    return QString::number(static_cast<qint64>(d));
  return s;
}

// The pointer leads into Datasets and is valid only until that vector grows or is cleared.
TReportDataset* TReportData::Find(const QString& name) {
  for (TReportDataset& d : Datasets)
    if (d.Name.compare(name, Qt::CaseInsensitive) == 0) return &d;
  return nullptr;
}

const TReportDataset* TReportData::Find(const QString& name) const {
  for (const TReportDataset& d : Datasets)
    if (d.Name.compare(name, Qt::CaseInsensitive) == 0) return &d;
  return nullptr;
}
