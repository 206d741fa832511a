// Tables from the field map: one CREATE TABLE statement, and for a table with a key column
// its primary key, generator and triggers. Failures of the table statement come back as
// "Create failed:" and the error text; generator and trigger failures are not reported.
#pragma once

#include <QString>

#include "db/fw_connection.h"
#include "db/fw_fieldmap.h"

void AddMapField(TFW_FieldMap& map, const QString& name, const QString& type, int len, int dec,
                 const QString& charset = QString(), const QString& collation = QString());
QString MapColumnText(const TFW_FieldMapRow& row);
// Builds the CREATE TABLE statement (exposed for tests).
QString CreateTableSql(const TFW_FieldMap& map, const QString& table, bool withKey);
bool CreateTableFromMap(TFW_Connection& c, const TFW_FieldMap& map, const QString& table,
                        bool withKey, bool trigger1, bool trigger2, bool trigger3, QString* error);
