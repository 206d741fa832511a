// The "DB write" step on a real project database: tables, indexes, rows and run log.
#include <gtest/gtest.h>

#include "model/core.h"
#include "model/dbwrite.h"
#include "testsupport.h"

namespace {

std::string S(const QString& s) { return s.toStdString(); }

class DbWriteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    core_ = &tp_.StartCore();
    fw_ = &core_->Fw;
    Fill();
  }

  QStringList Column(const QString& sql) { return SelectRows(fw_->Connection, sql, TrimControl); }

  static void Put(TEX_StringDataset& ds, int row, const QString& field, const QString& value) {
    while (ds.RecordCount <= row) ds.AppendRow();
    ds.Columns[ds.FieldByName(field)->Index][row] = value;
  }

  // Values as the workbook load leaves them: SQL notation.
  void Fill() {
    TCatalogue& cat = core_->Catalogue;
    TEX_StringDataset& racun = *cat.Dataset(QStringLiteral("Racun"));
    for (int r = 0; r < 3; ++r) {
      Put(racun, r, QStringLiteral("K1"), QStringLiteral("9"));  // not taken into the database
      Put(racun, r, QStringLiteral("K2"), QStringLiteral("1"));
      Put(racun, r, QStringLiteral("K3"), QStringLiteral("1234567890%1").arg(r));
      Put(racun, r, QStringLiteral("K4"), QStringLiteral("Kupac č %1").arg(r));
      Put(racun, r, QStringLiteral("R2"), QStringLiteral("R-%1").arg(r));
      Put(racun, r, QStringLiteral("R3"), QStringLiteral("2024-01-1%1").arg(r));
      Put(racun, r, QStringLiteral("R4"), QStringLiteral("2024-02-1%1").arg(r));
      Put(racun, r, QStringLiteral("R5"), QStringLiteral("%1").arg(r * 10));
      Put(racun, r, QStringLiteral("R6"), QStringLiteral("100.5"));
      Put(racun, r, QStringLiteral("R7"), QStringLiteral("25.13"));
      Put(racun, r, QStringLiteral("R9"), QStringLiteral("0"));
    }
    // One invoice without its issue date: logged, the row still goes in.
    Put(racun, 1, QStringLiteral("R3"), QStringLiteral("0000-00-00"));
    Put(*cat.Dataset(QStringLiteral("Kupac")), 0, QStringLiteral("K1"), QStringLiteral("1"));
    Put(*cat.Dataset(QStringLiteral("Metapodaci")), 0, QStringLiteral("Autor"),
        QStringLiteral("Ana"));
    Put(*cat.Dataset(QStringLiteral("Zaglavlje")), 0, QStringLiteral("NaDan"),
        QStringLiteral("2024-12-31"));
    Put(*cat.Dataset(QStringLiteral("Zaglavlje")), 0, QStringLiteral("NisuNaplaceniDo"),
        QStringLiteral("2024-11-30"));
    Put(*cat.Dataset(QStringLiteral("PorezniObveznik")), 0, QStringLiteral("OIB"),
        QStringLiteral("12345678901"));
  }

  TTempProgram tp_;
  TFW_Framework* fw_ = nullptr;
  TKavrelCore* core_ = nullptr;
};

const QStringList kRunLog = {
    "DB write Kupac",
    "DB write Racun  3",
    "  #1 R3 '0000-00-00' is not a valid date",
    "DB write Metapodaci  1",
    "DB write Zaglavlje  1",
    "DB write Tijelo  0",
    "DB write Razdoblje  0",
    "DB write PorezniObveznik  1",
    "DB write Adresa  0",
    "DB write IzvjesceSastavio  0",
    "DB write -------------",
};

TEST_F(DbWriteTest, WritesTablesIndexesRowsAndLog) {
  core_->LogLine(QStringLiteral("before"), true);
  WriteProjectDatabase(*core_);
  WriteProjectDatabase(*core_);  // a second run starts from a fresh file

  EXPECT_TRUE(tp_.Prompts.Messages.isEmpty()) << S(tp_.Prompts.Messages.join('\n'));
  EXPECT_EQ(S(core_->StepName), "DB write");
  EXPECT_EQ(core_->CurrentTable, -1);
  QStringList expectedLog = {"before"};
  expectedLog << kRunLog << kRunLog;
  EXPECT_EQ(core_->Log(), expectedLog);
  EXPECT_EQ(tp_.Prompts.LogLines, expectedLog);
  EXPECT_EQ(S(core_->Catalogue.Dataset(QStringLiteral("Racun"))->Status), "Writing Racun:2");

  // The report tables (system tables start with FW_).
  EXPECT_EQ(Column(QStringLiteral(
                "select trim(RDB$RELATION_NAME) from RDB$RELATIONS where RDB$SYSTEM_FLAG = 0 "
                "and RDB$VIEW_BLR is null and RDB$RELATION_NAME not starting with 'FW_' "
                "order by 1")),
            (QStringList{"ADRESA", "IZVJESCESASTAVIO", "KUPAC", "METAPODACI", "POREZNIOBVEZNIK",
                         "RACUN", "RACUN_COPY", "RAZDOBLJE", "TIJELO", "ZAGLAVLJE"}));

  // Every table has the catalogue's columns in field order, with their types.
  const QString columns = QStringLiteral(
      "select trim(rf.RDB$FIELD_NAME), f.RDB$FIELD_TYPE, f.RDB$FIELD_SCALE, "
      "f.RDB$FIELD_PRECISION, f.RDB$CHARACTER_LENGTH from RDB$RELATION_FIELDS rf "
      "join RDB$FIELDS f on f.RDB$FIELD_NAME = rf.RDB$FIELD_SOURCE "
      "where rf.RDB$RELATION_NAME = '%1' order by rf.RDB$FIELD_POSITION");
  const TCatalogue& cat = core_->Catalogue;
  for (int i = 0; i < cat.Count(); ++i) {
    const TEX_StringDataset& ds = *cat[i].Data;
    const QStringList got = Column(columns.arg(ds.TableName));
    ASSERT_EQ(got.size(), ds.Fields.Count()) << S(ds.TableName);
    for (int f = 0; f < ds.Fields.Count(); ++f) {
      const TEX_StringDatasetField& fld = *ds.Fields[f];
      // Firebird type codes: 8 INTEGER, 12 DATE, 14 CHAR, 16 BIGINT (NUMERIC(18,2)).
      QString expected;
      if (fld.DataType == QLatin1String("INTEGER")) expected = QStringLiteral("8|0|0|~");
      if (fld.DataType == QLatin1String("DATE")) expected = QStringLiteral("12|0|~|~");
      if (fld.DataType == QLatin1String("CURRENCY")) expected = QStringLiteral("16|-2|18|~");
      if (fld.DataType == QLatin1String("CHAR"))
        expected = QStringLiteral("14|0|~|%1").arg(fld.Size);
      EXPECT_EQ(S(got[f]), S(fld.ColumnName + '|' + expected)) << S(ds.TableName);
    }
  }
  EXPECT_EQ(Column(columns.arg(QStringLiteral("RACUN_COPY"))),
            Column(columns.arg(QStringLiteral("RACUN"))));

  // The thirteen indexes, each on its table and column.
  EXPECT_EQ(
      Column(QStringLiteral(
          "select trim(i.RDB$INDEX_NAME), trim(i.RDB$RELATION_NAME), trim(s.RDB$FIELD_NAME) "
          "from RDB$INDICES i join RDB$INDEX_SEGMENTS s on s.RDB$INDEX_NAME = i.RDB$INDEX_NAME "
          "where i.RDB$INDEX_NAME starting with 'IX_' order by 1")),
      (QStringList{"IX_KUPAC_K1|KUPAC|K1", "IX_KUPAC_K2|KUPAC|K2", "IX_KUPAC_K3|KUPAC|K3",
                   "IX_RACUN_COPY_K1|RACUN_COPY|K1", "IX_RACUN_COPY_K2|RACUN_COPY|K2",
                   "IX_RACUN_COPY_K3|RACUN_COPY|K3", "IX_RACUN_COPY_R1|RACUN_COPY|R1",
                   "IX_RACUN_COPY_R2|RACUN_COPY|R2", "IX_RACUN_K1|RACUN|K1", "IX_RACUN_K2|RACUN|K2",
                   "IX_RACUN_K3|RACUN|K3", "IX_RACUN_R1|RACUN|R1", "IX_RACUN_R2|RACUN|R2"}));

  // The rows of the datasets, once; the computed columns stay NULL (the days of delay a
  // workbook holds too: the calculation counts them), but for an invoice line's R8 = R6 + R7
  // and R10 = R8 - R9.
  EXPECT_EQ(
      Column(QStringLiteral("select K1, K2, K3, K4, K5, R1, R2, cast(R3 as varchar(10)), "
                            "cast(R4 as varchar(10)), R5, cast(R6 as varchar(20)), "
                            "cast(R7 as varchar(20)), cast(R8 as varchar(20)), "
                            "cast(R9 as varchar(20)), cast(R10 as varchar(20)) "
                            "from RACUN order by R2")),
      (QStringList{
          "~|1|12345678900|Kupac č 0|~|~|R-0|2024-01-10|2024-02-10|~|100.50|25.13|125.63|0.00|"
          "125.63",
          "~|1|12345678901|Kupac č 1|~|~|R-1|~|2024-02-11|~|100.50|25.13|125.63|0.00|125.63",
          "~|1|12345678902|Kupac č 2|~|~|R-2|2024-01-12|2024-02-12|~|100.50|25.13|125.63|0.00|"
          "125.63"}));
  EXPECT_EQ(SelectInteger(*fw_, QStringLiteral("select count(*) from KUPAC")), 0);
  EXPECT_EQ(SelectInteger(*fw_, QStringLiteral("select count(*) from RACUN_COPY")), 0);
  EXPECT_EQ(Column(QStringLiteral("select AUTOR, NASLOV from METAPODACI")), QStringList{"Ana|"});
  EXPECT_EQ(Column(QStringLiteral("select cast(NADAN as varchar(10)), cast(NISUNAPLACENIDO as "
                                  "varchar(10)) from ZAGLAVLJE")),
            QStringList{"2024-12-31|2024-11-30"});
  EXPECT_EQ(SelectInteger(*fw_, QStringLiteral("select count(*) from TIJELO")), 0);

  // The datasets themselves are unchanged and left in mode 3.
  const TEX_StringDataset& racun = *cat.Dataset(QStringLiteral("Racun"));
  EXPECT_EQ(racun.RecordCount, 3);
  EXPECT_EQ(S(racun.Columns[0][0]), "9");
  EXPECT_EQ(racun.Mode, 3);
}

// A value the database refuses goes in as NULL and is a finding with the row's customer,
// invoice and the field's caption; a second write does not name it twice.
TEST_F(DbWriteTest, RefusedValuesBecomeFindingsNamingTheInvoice) {
  core_->Catalogue.Dataset(QStringLiteral("Racun"))->RowLines = {0, 17, 0};
  core_->Catalogue.Dataset(QStringLiteral("Racun"))->SourceSheet = QStringLiteral("Racuni");
  ASSERT_TRUE(WriteProjectDatabase(*core_).IsDone());
  ASSERT_TRUE(WriteProjectDatabase(*core_).IsDone());
  ASSERT_EQ(core_->LoadFindings.size(), 1u);
  const kavrel::Finding& f = core_->LoadFindings[0];
  ExpectFindingAt(f, {kavrel::Severity::Error, "Racuni, red 17", "kupac 12345678901, Kupac č 1",
                      "R-1", "Datum računa", "0000-00-00"});
  EXPECT_FALSE(f.Fix.isEmpty());
}

// The report allows 128 characters for an invoice number; a longer one is named, not cut.
TEST_F(DbWriteTest, AnInvoiceNumberIsKeptWholeUpToTheSchemasLengthAndNamedBeyondIt) {
  TEX_StringDataset& racun = *core_->Catalogue.Dataset(QStringLiteral("Racun"));
  const QString valid59 = QStringLiteral("2024/").append(QString(54, QLatin1Char('7')));
  const QString tooLong = QString(129, QLatin1Char('9'));
  Put(racun, 0, QStringLiteral("R2"), valid59);
  Put(racun, 2, QStringLiteral("R2"), tooLong);
  Put(racun, 0, QStringLiteral("K3"), QStringLiteral("DE").append(QString(21, QLatin1Char('1'))));
  Put(racun, 0, QStringLiteral("K4"), QString(105, QLatin1Char('N')));
  ASSERT_TRUE(WriteProjectDatabase(*core_).IsDone());
  EXPECT_EQ(Column(QStringLiteral("select R2 from RACUN order by R3 nulls last")),
            (QStringList{valid59, QString(), QStringLiteral("R-1")}));
  EXPECT_EQ(Column(QStringLiteral("select char_length(trim(K3)) || '|' || char_length(trim(K4)) "
                                  "from RACUN where R2 = '%1'")
                       .arg(valid59)),
            QStringList{QStringLiteral("23|105")});
  int tooLongFindings = 0;
  for (const kavrel::Finding& f : core_->LoadFindings)
    if (f.Value == tooLong && f.Field == QStringLiteral("Broj računa")) ++tooLongFindings;
  EXPECT_EQ(tooLongFindings, 1);
}

TEST_F(DbWriteTest, WithoutADatabaseTheStepEndsWithOneMessage) {
  // A folder where the database file should be: it can be neither deleted nor created.
  ASSERT_TRUE(QDir().mkpath(fw_->Info.DbFolder + core_->DbFileName + QStringLiteral("/x")));
  tp_.Prompts.Messages.clear();
  // No table is tried without the database: the step ends on the creation's one message.
  const kavrel::StepResult r = WriteProjectDatabase(*core_);
  EXPECT_TRUE(r.IsFailed());
  EXPECT_EQ(core_->CurrentTable, -1);
  ASSERT_EQ(tp_.Prompts.Messages.size(), 1);
  EXPECT_TRUE(r.Message.contains(core_->DbFileName)) << r.Message.toStdString();
  EXPECT_EQ(core_->Log(), (QStringList{"DB write -------------"}));
}

}  // namespace
