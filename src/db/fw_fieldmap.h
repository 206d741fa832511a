// The in-memory field map from which tables are created (fw_tables.h): one row per column.
#pragma once

#include <QString>
#include <vector>

struct TFW_FieldMapRow {
  QString FIELD_NAME;  // 30
  QString FIELD_TYPE;  // 30
  int FIELD_LEN = 0;
  int FIELD_DEC = 0;
  QString FIELD_CHARSET;    // 50
  QString FIELD_COLLATION;  // 50
};
struct TFW_FieldMap {
  std::vector<TFW_FieldMapRow> Rows;
  void Clear() { Rows.clear(); }
};
