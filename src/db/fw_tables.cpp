// Table creation from the field map: one CREATE TABLE statement, and for tables with a
// key column its primary key, generator and triggers.
#include "db/fw_tables.h"

#include "db/fw_names.h"
#include "db/fw_sql.h"

namespace {

// A name in double quotes; a quote inside it is doubled so that it cannot end the name.
QString Q(const QString& name) {
  return QChar('"') + QString(name).replace(QChar('"'), QStringLiteral("\"\"")) + QChar('"');
}

using kavrel::db::SingleQuoted;

// Both names go into the statement unquoted, so the map must hold plain identifiers. The character
// set has to come before the collation, and an empty one leaves its clause out.
QString CharsetClauses(const TFW_FieldMapRow& row) {
  QString t;
  const QString charset = row.FIELD_CHARSET.trimmed();
  const QString collation = row.FIELD_COLLATION.trimmed();
  if (!charset.isEmpty()) t += QStringLiteral(" CHARACTER SET ") + charset;
  if (!collation.isEmpty()) t += QStringLiteral(" COLLATE ") + collation;
  return t;
}

QString JoinLines(const QStringList& lines) { return lines.join(QChar('\r')); }

}  // namespace

// The row is filled by position, so the order here must match the order of the members of
// TFW_FieldMapRow. Nothing is checked at this point: an unknown type shows up only when the table
// is created.
void AddMapField(TFW_FieldMap& map, const QString& name, const QString& type, int len, int dec,
                 const QString& charset, const QString& collation) {
  map.Rows.push_back({name, type, len, dec, charset, collation});
}

// FIELD_LEN counts only for DECIMAL and CHAR, FIELD_DEC only for DECIMAL: length 12 with 2
// decimals gives NUMERIC(12,2). The other types ignore both.
QString MapColumnText(const TFW_FieldMapRow& row) {
  // The type word is compared as written: "currency" is no type, and the statement that
  // gets a column without a type fails, which names the mistake.
  const QString type = row.FIELD_TYPE.trimmed();
  if (type == QLatin1String("DECIMAL"))
    return QStringLiteral("NUMERIC(%1,%2)").arg(row.FIELD_LEN).arg(row.FIELD_DEC);
  if (type == QLatin1String("CURRENCY")) return QStringLiteral("NUMERIC(18,2)");
  if (type == QLatin1String("INTEGER")) return QStringLiteral("INTEGER");
  if (type == QLatin1String("DATE")) return QStringLiteral("DATE");
  if (type == QLatin1String("DATETIME")) return QStringLiteral("TIMESTAMP");
  if (type == QLatin1String("CHAR"))
    return QStringLiteral(" CHAR (%1)").arg(row.FIELD_LEN) + CharsetClauses(row);
  if (type == QLatin1String("TEXT"))
    return QStringLiteral(" BLOB SUB_TYPE TEXT") + CharsetClauses(row);
  if (type == QLatin1String("BLOB")) return QStringLiteral(" BLOB");
  return QString();
}

// For table T with a key and one INTEGER field N the result is CREATE TABLE "T" ("ID_T" PKEY NOT
// NULL,"N" INTEGER,CONSTRAINT "PK_T" PRIMARY KEY ("ID_T")). PKEY is not a built-in type, so a
// domain of that name must exist in the database beforehand.
QString CreateTableSql(const TFW_FieldMap& map, const QString& table, bool withKey) {
  QString sql = QStringLiteral("CREATE TABLE ") + Q(table) + QStringLiteral(" (");
  bool any = false;
  if (withKey) {
    sql += Q(QStringLiteral("ID_") + table) + QStringLiteral(" PKEY NOT NULL");
    any = true;
  }
  for (const TFW_FieldMapRow& row : map.Rows) {
    // The comma goes before each column except the first, which is the key column when there is
    // one.
    if (any) sql += QChar(',');
    sql += Q(row.FIELD_NAME) + QChar(' ') + MapColumnText(row);
    any = true;
  }
  if (withKey)
    sql += QStringLiteral(",CONSTRAINT ") + Q(QStringLiteral("PK_") + table) +
           QStringLiteral(" PRIMARY KEY (") + Q(QStringLiteral("ID_") + table) + QChar(')');
  sql += QChar(')');
  return sql;
}

// Only the table statement decides the result. The trigger bodies write ID_ and the table name
// without quotes, which Firebird reads as upper case, while the table and generator are created
// with quoted names; the two agree only for a plain upper-case table name.
bool CreateTableFromMap(TFW_Connection& c, const TFW_FieldMap& map, const QString& table,
                        bool withKey, bool trigger1, bool trigger2, bool trigger3, QString* error) {
  QString e;
  if (!ExecSqlOn(c, CreateTableSql(map, table, withKey), &e)) {
    if (error) *error = QStringLiteral("Create failed:") + e;
    return false;
  }
  const QString& t = table;
  const QString head = QStringLiteral("CREATE TRIGGER ");
  const QString forT = QStringLiteral(" FOR ") + Q(t) + QChar(' ');
  // Generator and trigger failures leave the table without them; nobody is told.
  if (withKey) {
    // The generator has to exist before the first trigger, whose body names it: Firebird resolves
    // that name when the trigger is created.
    ExecSqlOn(
        c,
        QStringLiteral("CREATE GENERATOR ") + Q(QStringLiteral("ID_") + t + QStringLiteral("_GEN")),
        nullptr);
    // A missing or negative key is replaced by the generator's next value. A key of 0 or more
    // given by the caller is stored as it is and does not advance the generator.
    if (trigger1)
      ExecSqlOn(c,
                JoinLines({head + Q(QStringLiteral("TRIG_") + t + QStringLiteral("_1")) + forT,
                           QStringLiteral("ACTIVE BEFORE INSERT POSITION 0 "),
                           QStringLiteral("AS "), QStringLiteral("BEGIN "),
                           QStringLiteral("if ((new.ID_%1 is null) or (new.ID_%1<0)) then ").arg(t),
                           QStringLiteral("new.ID_%1 = gen_id(ID_%1_GEN, 1); ").arg(t),
                           QStringLiteral("END ")}),
                nullptr);
    // Keeps the last inserted key of each connection in FW_KEYS. The old row is deleted whatever
    // table it was for, so an insert into a second table replaces the first one's key. FW_KEYS
    // itself must already exist.
    if (trigger2)
      ExecSqlOn(c,
                JoinLines({head + Q(QStringLiteral("TRIG_") + t + QStringLiteral("_2")) + forT,
                           QStringLiteral("ACTIVE AFTER INSERT POSITION 0 "), QStringLiteral("AS "),
                           QStringLiteral("BEGIN "),
                           QStringLiteral("  DELETE FROM FW_KEYS WHERE CONN=current_connection; "),
                           QStringLiteral("  INSERT INTO FW_KEYS (CONN, LASTVAL, TNAME) VALUES "
                                          "(current_connection, new.ID_") +
                               t + QStringLiteral(", ") + SingleQuoted(t) + QStringLiteral("); "),
                           QStringLiteral("END ")}),
                nullptr);
  }
  // Independent of withKey, unlike the other two triggers. It needs a sys_ts column among the
  // map's fields; without one the trigger is not created and the function still returns true.
  if (trigger3)
    ExecSqlOn(c,
              JoinLines({head + Q(QStringLiteral("TRIG_") + t + QStringLiteral("_3")) + forT,
                         QStringLiteral("ACTIVE BEFORE INSERT POSITION 0 "), QStringLiteral("AS "),
                         QStringLiteral("BEGIN "), QStringLiteral("   new.sys_ts = current_time; "),
                         QStringLiteral("END ")}),
              nullptr);
  return true;
}
