// Table creation from the field map: statement text, type mapping (checked against what
// Firebird made of it), key column, generator and the three triggers.
#include "dbtest.h"

namespace {

// One row describes a single mapped column, from the field map entry through its SQL text to the
// column Firebird made. An empty Charset or Collation means that none was asked for.
struct TypeCase {
  const char* Label;
  const char* Type;
  int Len;
  int Dec;
  const char* Charset;
  const char* Collation;
  const char* ColumnText;  // MapColumnText
  const char* Made;        // the column as Firebird reports it; nullptr: creation fails
};

// CURRENCY always becomes NUMERIC(18,2), so the 5 and 1 given are ignored, as are the 10 and 3 for
// INTEGER. A character set of blanks counts as none. Blanks around a type word are dropped, but
// its case matters: "currency" is unknown and gives an empty text. The texts for CHAR, TEXT and
// BLOB begin with a blank of their own.
const TypeCase kTypeCases[] = {
    {"Decimal", "DECIMAL", 15, 4, "", "", "NUMERIC(15,4)", "C NUMERIC(15,4)"},
    {"CurrencyIgnoresLen", "CURRENCY", 5, 1, "", "", "NUMERIC(18,2)", "C NUMERIC(18,2)"},
    {"Integer", "INTEGER", 10, 3, "", "", "INTEGER", "C INTEGER"},
    {"Date", "DATE", 0, 0, "", "", "DATE", "C DATE"},
    {"DateTime", "DATETIME", 0, 0, "", "", "TIMESTAMP", "C TIMESTAMP"},
    {"CharDefault", "CHAR", 20, 0, "", "", " CHAR (20)", "C CHAR(20)"},
    {"CharBlankCharset", "CHAR", 7, 0, "  ", " ", " CHAR (7)", "C CHAR(7)"},
    {"CharCharsetCollation", "CHAR", 20, 0, "UTF8", "UNICODE_CI_AI",
     " CHAR (20) CHARACTER SET UTF8 COLLATE UNICODE_CI_AI", "C CHAR(20)"},
    {"CharOtherCharset", "CHAR", 5, 0, "WIN1250", "PXW_CSY",
     " CHAR (5) CHARACTER SET WIN1250 COLLATE PXW_CSY", "C CHAR(5) WIN1250 PXW_CSY"},
    {"TypeWordBlanks", "  INTEGER ", 0, 0, "", "", "INTEGER", "C INTEGER"},
    {"Text", "TEXT", 0, 0, "", "", " BLOB SUB_TYPE TEXT", "C TEXT"},
    {"TextCharset", "TEXT", 0, 0, "WIN1250", "", " BLOB SUB_TYPE TEXT CHARACTER SET WIN1250",
     "C TEXT WIN1250 WIN1250"},
    {"Blob", "BLOB", 0, 0, "", "", " BLOB", "C BLOB"},
    {"LowerCaseCurrency", "currency", 0, 0, "", "", "", nullptr},
    {"Unknown", "VARCHAR", 10, 0, "", "", "", nullptr},
};

class TypeMapping : public DbTest, public ::testing::WithParamInterface<TypeCase> {};

TEST_P(TypeMapping, ColumnTextAndTableMade) {
  const TypeCase& c = GetParam();
  Use(NewDb());
  TFW_FieldMap map;
  AddMapField(map, QStringLiteral("C"), QString::fromLatin1(c.Type), c.Len, c.Dec,
              QString::fromLatin1(c.Charset), QString::fromLatin1(c.Collation));
  // The text is checked before the database is used, so a wrong mapping can be told from a
  // statement that Firebird refused.
  EXPECT_EQ(MapColumnText(map.Rows[0]), QString::fromLatin1(c.ColumnText));

  QString error;
  // With the first flag false no key column is added, so the mapped column C is the only one in
  // the table and can be compared as a list of one.
  const bool ok = CreateTableFromMap(fw->Connection, map, QStringLiteral("T"), false, false, false,
                                     false, &error);
  if (c.Made == nullptr) {
    // An unknown type gives an empty column text, which leaves C without a type in the statement.
    // The failure comes back as false with the reason in error, not as an exception.
    EXPECT_FALSE(ok);
    EXPECT_TRUE(error.startsWith(
        QStringLiteral("Create failed:EDatabaseError error raised, with message : ")))
        << error.toStdString();
    // The query also shows that the connection can still be used after the failed statement, and
    // that no table T was left behind.
    EXPECT_TRUE(
        Column(fw->Connection, QStringLiteral("select rdb$relation_name from rdb$relations where "
                                              "rdb$relation_name = 'T'"))
            .isEmpty());
  } else {
    ASSERT_TRUE(ok) << error.toStdString();
    EXPECT_EQ(TableColumns(fw->Connection, QStringLiteral("T")),
              QStringList{QString::fromLatin1(c.Made)});
  }
}

INSTANTIATE_TEST_SUITE_P(Db, TypeMapping, ::testing::ValuesIn(kTypeCases),
                         [](const auto& info) { return std::string(info.param.Label); });

TEST(CreateTableSql, StatementTexts) {
  TFW_FieldMap map;
  AddMapField(map, QStringLiteral("NAZIV"), QStringLiteral("CHAR"), 30, 0);
  AddMapField(map, QStringLiteral("K2"), QStringLiteral("DECIMAL"), 15, 2);
  // There are two blanks before CHAR and one before NUMERIC: the statement puts one after each
  // column name, and the text " CHAR (30)" brings another. Trimming either side changes this text.
  EXPECT_EQ(CreateTableSql(map, QStringLiteral("KUPAC"), false),
            QStringLiteral("CREATE TABLE \"KUPAC\" (\"NAZIV\"  CHAR (30),\"K2\" NUMERIC(15,2))"));
  // The key column is named ID_ plus the table name and stands before the mapped ones, and its
  // constraint PK_ plus the table name comes last. PKEY stands where the type belongs, so the
  // database has to know it; one made by NewDb() reports the column as INTEGER.
  EXPECT_EQ(CreateTableSql(map, QStringLiteral("KUPAC"), true),
            QStringLiteral("CREATE TABLE \"KUPAC\" (\"ID_KUPAC\" PKEY NOT NULL,\"NAZIV\"  CHAR "
                           "(30),\"K2\" NUMERIC(15,2),CONSTRAINT \"PK_KUPAC\" PRIMARY KEY "
                           "(\"ID_KUPAC\"))"));
  TFW_FieldMap empty;
  EXPECT_EQ(CreateTableSql(empty, QStringLiteral("E"), true),
            QStringLiteral("CREATE TABLE \"E\" (\"ID_E\" PKEY NOT NULL,CONSTRAINT \"PK_E\" PRIMARY "
                           "KEY (\"ID_E\"))"));
  // An empty map without a key still gives a text, "()", and no error. The refusal comes from
  // Firebird when the statement is run, as the E2 table below shows.
  EXPECT_EQ(CreateTableSql(empty, QStringLiteral("E"), false),
            QStringLiteral("CREATE TABLE \"E\" ()"));
}

TEST_F(DbTest, EmptyMapWithKeyHasOnlyKeyColumnWithoutKeyFails) {
  Use(NewDb());
  TFW_FieldMap empty;
  QString error;
  ASSERT_TRUE(CreateTableFromMap(fw->Connection, empty, QStringLiteral("E1"), true, true, false,
                                 false, &error));
  // The key column alone is enough for a table, so a map may be empty as long as a key is asked
  // for.
  EXPECT_EQ(TableColumns(fw->Connection, QStringLiteral("E1")), QStringList{"ID_E1 INTEGER"});
  EXPECT_FALSE(CreateTableFromMap(fw->Connection, empty, QStringLiteral("E2"), false, false, false,
                                  false, &error));
  EXPECT_TRUE(error.startsWith(QStringLiteral("Create failed:EDatabaseError error raised")));
  // A table that exists already is a failure too, and the caller decides about showing it.
  EXPECT_FALSE(CreateTableFromMap(fw->Connection, empty, QStringLiteral("E1"), true, true, false,
                                  false, &error));
  // None of the failures above was shown to the user. CreateTableFromMap() only fills error, so a
  // caller that ignores it loses the reason.
  EXPECT_TRUE(prog.Prompts.Messages.isEmpty());
}

TEST_F(DbTest, KeyTriggersFillKeyAndKeyBookkeeping) {
  Use(NewDb());
  TFW_FieldMap map;
  AddMapField(map, QStringLiteral("A"), QStringLiteral("CHAR"), 10, 0);
  QString error;
  ASSERT_TRUE(
      CreateTableFromMap(fw->Connection, map, QStringLiteral("T"), true, true, true, false, &error))
      << error.toStdString();
  EXPECT_EQ(Column(fw->Connection, QStringLiteral("select rdb$generator_name from rdb$generators "
                                                  "where rdb$generator_name = 'ID_T_GEN'")),
            QStringList{"ID_T_GEN"});

  // Without a key and with a negative key the generator gives it; a given key stays.
  Exec(QStringLiteral("insert into T (A) values ('x')"));
  Exec(QStringLiteral("insert into T (ID_T, A) values (-5, 'y')"));
  Exec(QStringLiteral("insert into T (ID_T, A) values (40, 'z')"));
  // Row x has no key and gets 1. Row y has -5, which is below zero, and gets 2. Row z keeps its
  // 40, and the generator is not used for it. Sorting by A puts the keys in the order of the
  // inserts.
  EXPECT_EQ(Column(fw->Connection, QStringLiteral("select ID_T from T order by A")),
            (QStringList{"1", "2", "40"}));
  // One row is left after three inserts, because the second trigger deletes the connection's row
  // before it writes the new one. This has to be checked before FW_GET_IDENTITY is asked, since
  // that gives the value only once.
  EXPECT_EQ(
      Rows(fw->Connection,
           QStringLiteral("select LASTVAL, TNAME from FW_KEYS where CONN = current_connection")),
      (QList<QStringList>{{"40", "T"}}));
  EXPECT_EQ(SelectInteger(*fw, QStringLiteral("select * from FW_GET_IDENTITY")), 40);
  // The second call finds nothing and returns -1. Code that needs the new key has to keep the
  // result of its first call after the insert.
  EXPECT_EQ(SelectInteger(*fw, QStringLiteral("select * from FW_GET_IDENTITY")), -1);

  // The trigger bodies are stored as their lines joined by CR (Firebird keeps the source up
  // to the last token, so the blank after END is not stored).
  EXPECT_EQ(Column(fw->Connection, QStringLiteral("select rdb$trigger_source from rdb$triggers "
                                                  "where rdb$trigger_name = 'TRIG_T_1'")),
            QStringList{"AS \rBEGIN \rif ((new.ID_T is null) or (new.ID_T<0)) then \rnew.ID_T = "
                        "gen_id(ID_T_GEN, 1); \rEND"});
  // The table name is written into the trigger as a fixed text, 'T', and filtering by
  // current_connection keeps the keys of other connections apart.
  EXPECT_EQ(Column(fw->Connection, QStringLiteral("select rdb$trigger_source from rdb$triggers "
                                                  "where rdb$trigger_name = 'TRIG_T_2'")),
            QStringList{"AS \rBEGIN \r  DELETE FROM FW_KEYS WHERE CONN=current_connection; \r  "
                        "INSERT INTO FW_KEYS (CONN, LASTVAL, TNAME) VALUES (current_connection, "
                        "new.ID_T, 'T'); \rEND"});
}

TEST_F(DbTest, TriggersNeedKeyExceptTheTimestampOne) {
  Use(NewDb());
  TFW_FieldMap map;
  AddMapField(map, QStringLiteral("A"), QStringLiteral("INTEGER"), 0, 0);
  // The timestamp trigger works on this column, which the test adds to the map itself.
  AddMapField(map, QStringLiteral("SYS_TS"), QStringLiteral("DATETIME"), 0, 0);
  QString error;
  // All three triggers are asked for, but no key. The first two work on new.ID_N, which does not
  // exist here, so only TRIG_N_3 may be made, and no generator either.
  ASSERT_TRUE(
      CreateTableFromMap(fw->Connection, map, QStringLiteral("N"), false, true, true, true, &error))
      << error.toStdString();
  EXPECT_EQ(Column(fw->Connection, QStringLiteral("select rdb$trigger_name from rdb$triggers where "
                                                  "rdb$relation_name = 'N'")),
            QStringList{"TRIG_N_3"});
  EXPECT_TRUE(Column(fw->Connection, QStringLiteral("select rdb$generator_name from rdb$generators "
                                                    "where rdb$generator_name = 'ID_N_GEN'"))
                  .isEmpty());
  // SYS_TS is left out of the insert, so a count of 1 in the query below means that the trigger
  // filled it.
  Exec(QStringLiteral("insert into N (A) values (1)"));
  EXPECT_EQ(
      Column(fw->Connection, QStringLiteral("select count(*) from N where SYS_TS is not null")),
      QStringList{"1"});
}

}  // namespace
