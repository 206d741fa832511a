// Fixture and small readers for the database tests: a framework in its own temporary
// program folder, real Firebird files, and queries over the RDB$ tables.
#pragma once

#include <gtest/gtest.h>

#include <QList>
#include <QStringList>

#include "db/fw_db.h"
#include "testsupport.h"

// All rows of a select, each as the texts of its columns (NULL as "<null>").
inline QList<QStringList> Rows(TFW_Connection& c, const QString& sql,
                               const QVariantList& params = {}) {
  QList<QStringList> rows;
  TFW_Query q(c);
  QString e;
  bool ok = false;
  if (params.isEmpty()) {
    ok = q.Open(sql, &e);
  } else {
    ok = q.Prepare(sql, &e);
    for (int i = 0; ok && i < params.size(); ++i) q.BindAt(i, params[i]);
    ok = ok && q.Exec(&e);
  }
  EXPECT_TRUE(ok) << sql.toStdString() << ": " << e.toStdString();
  if (!ok) return rows;
  const int n = q.Record().count();
  for (; !q.Eof(); q.Next()) {
    QStringList r;
    for (int i = 0; i < n; ++i) {
      const QVariant v = q.Value(i);
      r << (v.isNull()                            ? QStringLiteral("<null>")
            : v.typeId() == QMetaType::QByteArray ? QString::fromUtf8(v.toByteArray())
                                                  : v.toString());
    }
    rows << r;
  }
  return rows;
}

// The first column of every row.
inline QStringList Column(TFW_Connection& c, const QString& sql, const QVariantList& params = {}) {
  QStringList out;
  for (const QStringList& r : Rows(c, sql, params)) out << r.value(0);
  return out;
}

// The columns of a table in order, each as "NAME TYPE" read from the RDB$ tables.
inline QStringList TableColumns(TFW_Connection& c, const QString& table) {
  const QList<QStringList> rows = Rows(
      c,
      QStringLiteral(
          "select rf.rdb$field_name, f.rdb$field_type, f.rdb$field_sub_type, "
          "f.rdb$character_length, f.rdb$field_precision, f.rdb$field_scale, "
          "cs.rdb$character_set_name, co.rdb$collation_name "
          "from rdb$relation_fields rf join rdb$fields f on f.rdb$field_name = rf.rdb$field_source "
          "left join rdb$character_sets cs on cs.rdb$character_set_id = f.rdb$character_set_id "
          "left join rdb$collations co on co.rdb$character_set_id = f.rdb$character_set_id and "
          "co.rdb$collation_id = coalesce(rf.rdb$collation_id, f.rdb$collation_id) "
          "where rf.rdb$relation_name = ? order by rf.rdb$field_position"),
      {table});
  QStringList out;
  for (const QStringList& r : rows) {
    const int type = r[1].toInt();
    const int sub = r[2] == QLatin1String("<null>") ? 0 : r[2].toInt();
    const int scale = r[5] == QLatin1String("<null>") ? 0 : -r[5].toInt();
    QString t;
    if ((type == 7 || type == 8 || type == 16) && scale > 0)
      t = QStringLiteral("NUMERIC(%1,%2)").arg(r[4]).arg(scale);
    else if (type == 8)
      t = QStringLiteral("INTEGER");
    else if (type == 16)
      t = QStringLiteral("BIGINT");
    else if (type == 14)
      t = QStringLiteral("CHAR(%1)").arg(r[3]);
    else if (type == 12)
      t = QStringLiteral("DATE");
    else if (type == 35)
      t = QStringLiteral("TIMESTAMP");
    else if (type == 261)
      t = sub == 1 ? QStringLiteral("TEXT") : QStringLiteral("BLOB");
    else
      t = QStringLiteral("type%1").arg(type);
    // Character set and collation only where they are not the database default.
    if ((type == 14 || (type == 261 && sub == 1)) &&
        !(r[6] == QLatin1String("UTF8") && r[7] == QLatin1String("UNICODE_CI_AI")))
      t += QStringLiteral(" %1 %2").arg(r[6], r[7]);
    out << r[0] + QChar(' ') + t;
  }
  return out;
}

class DbTest : public ::testing::Test {
 protected:
  void SetUp() override { fw = &prog.Init(); }

  // Creates a database file in the db folder and returns its full path.
  QString NewDb(const QString& name = QStringLiteral("TEST.FDB")) {
    const QString path = fw->Info.DbFolder + name;
    EXPECT_TRUE(CreateDatabase(*fw, path)) << prog.Prompts.Messages.join('\n').toStdString();
    return path;
  }
  // Connects the shared connection to a file.
  void Use(const QString& path) {
    fw->Connection.Disconnect();
    fw->Connection.Database = path;
    QString e;
    ASSERT_TRUE(fw->Connection.Connect(&e)) << e.toStdString();
  }
  void Exec(const QString& sql) {
    QString e;
    ASSERT_TRUE(ExecSqlOn(fw->Connection, sql, &e)) << e.toStdString();
  }

  TTempProgram prog;
  TFW_Framework* fw = nullptr;
};
