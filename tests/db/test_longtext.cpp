// Long texts bound to statements straight on the Firebird client: a text goes as a VARCHAR
// of at most 32765 bytes, and what a parameter cannot take is cut on a character boundary,
// as a CHAR cell is; a text of 10,923 or more UTF-16 units once declared a length that
// wrapped round and brought the process down.
#include "db/fw_fastsql.h"
#include "dbtest.h"

namespace {

const QString kEuro = QString(QChar(0x20AC));                  // three bytes in UTF-8
const QString kSmile = QString::fromUtf8("\xF0\x9F\x98\x80");  // four bytes, two units

struct TLongCase {
  const char* Label;
  const char* Table;  // TN: varchar(32000) of bytes; TW: varchar(32000) in WIN1250
  QVariant Value;
  QString Stored;         // what the column holds afterwards
  const char* ErrorPart;  // instead, the execution fails naming this
};

// The same statement runs for every case in order, so a long text is followed by short ones
// in a buffer that has grown.
std::vector<TLongCase> LongCases() {
  return {
      {"wrap edge", "TN", QString(10923, 'a'), QString(10923, 'a'), nullptr},
      {"column full", "TN", QString(32000, 'a'), QString(32000, 'a'), nullptr},
      {"short after long", "TN", QStringLiteral("kratko"), QStringLiteral("kratko"), nullptr},
      {"beyond column", "TN", QString(40000, 'a'), QString(32000, 'a'), nullptr},
      {"three-byte cut", "TN", kEuro.repeated(20000), kEuro.repeated(10666), nullptr},
      {"surrogates cut", "TN", QStringLiteral("x") + kSmile.repeated(12000),
       QStringLiteral("x") + kSmile.repeated(7999), nullptr},
      {"bytes cut", "TN", QByteArray(40000, 'b'), QString(32000, 'b'), nullptr},
      {"empty after long", "TN", QStringLiteral(""), QStringLiteral(""), nullptr},
      // Through a UTF-8 connection this column's parameter takes 8191 characters.
      {"all it takes", "TW", kEuro.repeated(8191), kEuro.repeated(8191), nullptr},
      {"more than it takes", "TW", QString(10923, 'a'), QString(), "string right truncation"},
      {"short after refused", "TW", QStringLiteral("čćžšđ"), QStringLiteral("čćžšđ"), nullptr},
  };
}

TEST_F(DbTest, LongTextsAreCutToWhatTheParameterTakes) {
  Use(NewDb());
  Exec(QStringLiteral("create table TN (N integer, V varchar(32000) character set NONE)"));
  Exec(QStringLiteral("create table TW (N integer, V varchar(32000) character set WIN1250)"));

  std::unique_ptr<TFW_Connection> conn = fw->NewConnection();
  conn->Database = fw->Connection.Database;
  QString e;
  ASSERT_TRUE(conn->Connect(&e)) << e.toStdString();
  TFW_FastTransaction t(*conn);
  ASSERT_TRUE(t.Start(&e)) << e.toStdString();
  TFW_FastQuery tn(t), tw(t);
  ASSERT_TRUE(tn.Prepare(QStringLiteral("insert into TN (N, V) values (:N, :V)"), &e))
      << e.toStdString();
  ASSERT_TRUE(tw.Prepare(QStringLiteral("insert into TW (N, V) values (:N, :V)"), &e))
      << e.toStdString();

  const std::vector<TLongCase> cases = LongCases();
  for (size_t i = 0; i < cases.size(); ++i) {
    const TLongCase& c = cases[i];
    SCOPED_TRACE(c.Label);
    TFW_FastQuery& q = qstrcmp(c.Table, "TN") == 0 ? tn : tw;
    q.SetInt(0, static_cast<int>(i));
    if (c.Value.typeId() == QMetaType::QString)
      q.SetText(1, c.Value.toString());
    else
      q.SetValue(1, c.Value);
    QString error;
    const bool ok = q.Exec(&error);
    if (c.ErrorPart) {
      EXPECT_FALSE(ok);
      EXPECT_TRUE(error.contains(QLatin1String(c.ErrorPart))) << error.toStdString();
    } else {
      EXPECT_TRUE(ok) << error.toStdString();
    }
  }
  ASSERT_TRUE(t.Commit(&e)) << e.toStdString();
  conn->Disconnect();

  QHash<int, QString> stored;
  for (const char* table : {"TN", "TW"})
    for (const QStringList& r :
         Rows(fw->Connection, QStringLiteral("select N, V from %1").arg(QLatin1String(table))))
      stored.insert(r[0].toInt(), r[1]);
  for (size_t i = 0; i < cases.size(); ++i) {
    const TLongCase& c = cases[i];
    SCOPED_TRACE(c.Label);
    const int n = static_cast<int>(i);
    if (c.ErrorPart) {
      EXPECT_FALSE(stored.contains(n));
      continue;
    }
    ASSERT_TRUE(stored.contains(n));
    EXPECT_EQ(stored[n].size(), c.Stored.size());
    EXPECT_TRUE(stored[n] == c.Stored) << "starts " << stored[n].left(8).toStdString();
  }
}

}  // namespace
