// The small SQL helpers every step uses. Statement failures never escape as exceptions:
// ExecSqlOn returns the error text, ExecSql returns it and shows it unless quiet, OpenSql
// shows it; SelectText and SelectInteger then fall back to "" and 0.
#pragma once

#include <QSqlRecord>
#include <QString>
#include <utility>
#include <vector>

#include "db/fw_connection.h"
#include "db/fw_framework.h"
#include "db/fw_query.h"

bool ExecSqlOn(TFW_Connection& c, const QString& sql, QString* error);
bool ExecSql(TFW_Framework& fw, const QString& sql, QString* error = nullptr, bool quiet = false);
bool OpenSql(TFW_Framework& fw, TFW_Query& q, const QString& sql);
QString SelectText(TFW_Framework& fw, const QString& sql);
// 0 when the query fails or has no rows; TKavrelError when the value is not a number.
int SelectInteger(TFW_Framework& fw, const QString& sql);
// "0." followed by one zero per decimal place, per numeric column with scale > 0
// (column name -> format); the report engine and grids format with it.
std::vector<std::pair<QString, QString>> SetNumericDisplayFormats(const QSqlRecord& rec);
