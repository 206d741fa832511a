// The dataset's database side on a real Firebird file: field map, insert text, the write.
#include <gtest/gtest.h>

#include <QDate>

#include "model/catalogue.h"
#include "model/ex_stringdataset.h"
#include "testsupport.h"
#include "util/fw_error.h"

namespace {

std::string S(const QString& s) { return s.toStdString(); }

// Each test gets its own TTempProgram and a new MODEL.FDB, so table names can repeat between
// tests. The usual course is to build a dataset, create its table, put raw texts into the columns,
// call WriteToDatabase and read the stored rows back through Select.
class DatasetDbTest : public ::testing::Test {
 protected:
  // A fatal assertion in SetUp makes GoogleTest skip the test body, so no test runs without a
  // connection. The collected prompt messages are printed because they may hold the reason.
  void SetUp() override {
    fw_ = &tp_.Init();
    NewProjectDatabase(*fw_, QStringLiteral("MODEL.FDB"));
    ASSERT_TRUE(fw_->Connection.Connected()) << S(tp_.Prompts.Messages.join('\n'));
  }

  // Numbers and dates are cast to text in SQL, so Firebird formats them.
  QStringList Select(const QString& sql) { return SelectRows(fw_->Connection, sql); }

  // N orders the rows; the other fields cover every binding rule.
  std::unique_ptr<TEX_StringDataset> MakeDataset(const QString& name) {
    // The order of the fields is a contract with AddRow, which fills cells by position: N, C, I,
    // M, E, D, X.
    auto ds = std::make_unique<TEX_StringDataset>(name);
    ds->AddField(QStringLiteral("N"), QString(), QStringLiteral("INTEGER"), 10, 0);
    ds->AddField(QStringLiteral("C"), QString(), QStringLiteral("CHAR"), 5, 0);
    ds->AddField(QStringLiteral("I"), QString(), QStringLiteral("INTEGER"), 10, 0);
    ds->AddField(QStringLiteral("M"), QString(), QStringLiteral("CURRENCY"), 10, 0);
    ds->AddField(QStringLiteral("E"), QString(), QStringLiteral("DECIMAL"), 12, 3);
    ds->AddField(QStringLiteral("D"), QString(), QStringLiteral("DATE"), 10, 0);
    // X is still a column of the table and of the insert, but its value is withheld: the "hidden"
    // typed in a row below reads back as NULL.
    ds->AddField(QStringLiteral("X"), QString(), QStringLiteral("CHAR"), 10, 0)
        ->SetModeFlags(0, 0, cfNotInDatabase, 0);
    ds->SetMode(3);
    return ds;
  }

  // Writes straight into the columns instead of going through SetValue, so the texts reach the
  // database write exactly as given. AppendRow has to come first because RecNo must already stand
  // on the new row. There must be no more cells than columns; with fewer, the remaining columns
  // keep what AppendRow put there.
  static void AddRow(TEX_StringDataset& ds, const QStringList& cells) {
    ds.AppendRow();
    for (int i = 0; i < cells.size(); ++i) ds.Columns[i][ds.RecNo] = cells[i];
  }

  // Declared before fw_, which is only borrowed from Init() and is not deleted here.
  TTempProgram tp_;
  TFW_Framework* fw_ = nullptr;
};

// An empty argument means the dataset's own table. Names are upper-cased and quoted, and
// parameters are numbered by field position, so the binding depends on the order of Fields.
TEST_F(DatasetDbTest, GetInsertSqlText) {
  TEX_StringDataset kupac(QStringLiteral("Kupac"));
  kupac.AddField(QStringLiteral("K1"), QString(), QStringLiteral("INTEGER"), 10, 0);
  kupac.AddField(QStringLiteral("K2"), QString(), QStringLiteral("INTEGER"), 10, 0);
  kupac.Fields[1]->Flags = cfNotInDatabase | cfNotInText;  // hidden fields are included
  EXPECT_EQ(S(kupac.GetInsertSql(QString())),
            "insert into \"KUPAC\" (\"K1\",\"K2\") values (:F0,:F1)");
  EXPECT_EQ(S(kupac.GetInsertSql(QStringLiteral("KUPAC_COPY"))),
            "insert into \"KUPAC_COPY\" (\"K1\",\"K2\") values (:F0,:F1)");
  // K1 to K9 and R1 to R10 make 19 fields, hence the parameters :F0 to :F18.
  auto racun = DefineTable(QStringLiteral("Racun"));
  EXPECT_EQ(S(racun->GetInsertSql(QString())),
            "insert into \"RACUN\" (\"K1\",\"K2\",\"K3\",\"K4\",\"K5\",\"K6\",\"K7\",\"K8\",\"K9\","
            "\"R1\",\"R2\",\"R3\",\"R4\",\"R5\",\"R6\",\"R7\",\"R8\",\"R9\",\"R10\") values "
            "(:F0,:F1,:F2,:F3,:F4,:F5,:F6,:F7,:F8,:F9,:F10,:F11,:F12,:F13,:F14,:F15,:F16,:F17,"
            ":F18)");
}

TEST_F(DatasetDbTest, FillFieldMapReplacesTheMap) {
  TEX_StringDataset ds(QStringLiteral("Kupac"));
  ds.AddField(QStringLiteral("K1"), QStringLiteral("RedniBroj"), QStringLiteral("INTEGER"), 10, 0);
  ds.AddField(QStringLiteral("K3"), QStringLiteral("PorezniBroj"), QStringLiteral("CHAR"), 20, 0);
  // An entry left from earlier use. If FillFieldMap appended instead of replacing, the map would
  // hold three rows, not two.
  AddMapField(fw_->FieldMap, QStringLiteral("OLD"), QStringLiteral("DATE"), 0, 0);
  ds.FillFieldMap(fw_->FieldMap);
  ASSERT_EQ(fw_->FieldMap.Rows.size(), 2u);
  const TFW_FieldMapRow& a = fw_->FieldMap.Rows[0];
  const TFW_FieldMapRow& b = fw_->FieldMap.Rows[1];
  // The map takes the field's name, K1, and not the second AddField argument, RedniBroj.
  EXPECT_EQ(S(a.FIELD_NAME + '|' + a.FIELD_TYPE), "K1|INTEGER");
  EXPECT_EQ(a.FIELD_LEN, 10);
  EXPECT_EQ(a.FIELD_DEC, 0);
  EXPECT_EQ(S(b.FIELD_NAME + '|' + b.FIELD_TYPE), "K3|CHAR");
  EXPECT_EQ(b.FIELD_LEN, 20);
  EXPECT_EQ(b.FIELD_DEC, 0);
  for (const TFW_FieldMapRow& r : fw_->FieldMap.Rows) {
    EXPECT_TRUE(r.FIELD_CHARSET.isEmpty());
    EXPECT_TRUE(r.FIELD_COLLATION.isEmpty());
  }
}

TEST_F(DatasetDbTest, WriteBindsEveryTypeAndLogsWhatDoesNotConvert) {
  auto ds = MakeDataset(QStringLiteral("Vals"));
  ASSERT_TRUE(CreateReportTable(*fw_, *ds, false));
  // C is trimmed before it is measured: "  abcdefgh  " becomes 8 characters, still over the limit
  // of 5. The blanks around 42 do no harm to the integer.
  AddRow(*ds, {"0", "  abcdefgh  ", " 42 ", "1234.56", "-0.125", "2024-03-31", "hidden"});
  // The limit counts characters, not bytes: this C has 6 characters in 11 bytes of UTF-8, and the
  // log names it as longer than 5 characters.
  AddRow(*ds, {"1", "čćžšđx", "", "", "7", "0000-00-00", "x"});
  AddRow(*ds, {"2", "", "1.5", "1,5", "1 000.5", "", ""});
  // Edge values that must go in: control characters around a quoted text, the smallest 32-bit
  // integer, and a month without its leading zero, which is stored as 2024-02-29.
  AddRow(*ds, {"3", "\t'q'\r\n", "-2147483648", "-12.5", "12345678.9", "2024-2-29", ""});
  ds->AppendRow();  // cells never written: an empty text, not NULL, for CHAR
  // Index 4 is the row just appended. N is set so that "order by N" puts it last.
  ds->Columns[0][4] = QStringLiteral("4");

  // Starts from the system format, so that the checks below can tell the switch to the database
  // format during the write from the return to the system format after it.
  const TFW_FormatInfo system = fw_->Info.SystemFormat;
  ApplyFormat(system);
  std::vector<TFW_FormatInfo> during;
  ds->OnProgress = [&] { during.push_back(CurrentFormat()); };
  const bool connectedBefore = fw_->Connection.Connected();

  EXPECT_TRUE(ds->WriteToDatabase(*fw_, QString()));
  // A value that does not convert does not fail its row: all five count as written although the
  // log below has 13 entries.
  EXPECT_EQ(ds->WrittenCount, 5);
  EXPECT_EQ(ds->FailedCount, 0);
  EXPECT_TRUE(ds->ErrorText.isEmpty());
  // The status shows the zero-based index of the last row, so five rows end at 4.
  EXPECT_EQ(S(ds->Status), "Writing Vals:4");
  // A text longer than its column is never cut to fit: it goes in empty and is named.
  EXPECT_EQ(S(ds->Log),
            "  #0 C 'abcdefgh' is longer than 5 characters\r\n"
            "  #1 C '\xC4\x8D\xC4\x87\xC5\xBE\xC5\xA1\xC4\x91x' is longer than 5 characters\r\n"
            "  #1 I '' is not a valid integer value\r\n"
            "  #1 M '' is not a valid floating point value\r\n"
            "  #1 D '0000-00-00' is not a valid date\r\n"
            "  #2 I '1.5' is not a valid integer value\r\n"
            "  #2 M '1,5' is not a valid floating point value\r\n"
            "  #2 E '1 000.5' is not a valid floating point value\r\n"
            "  #2 D '' is not a valid date\r\n"
            "  #4 I '' is not a valid integer value\r\n"
            "  #4 M '' is not a valid floating point value\r\n"
            "  #4 E '' is not a valid floating point value\r\n"
            "  #4 D '' is not a valid date");
  // One progress call for each of the five rows, every one made while the database format was in
  // force.
  ASSERT_EQ(during.size(), 5u);
  for (const TFW_FormatInfo& f : during) EXPECT_TRUE(f == fw_->Info.DatabaseFormat);
  EXPECT_TRUE(CurrentFormat() == system);
  EXPECT_EQ(fw_->Connection.Connected(), connectedBefore);

  // In the result "|" separates columns and "~" is NULL. The column's scale shows in the text: 7
  // in E, with three decimals, comes back as 7.000. A refused C is an empty text, while a refused
  // number or date is NULL.
  EXPECT_EQ(Select(QStringLiteral("select N, C, I, cast(M as varchar(30)), cast(E as varchar(30)), "
                                  "cast(D as varchar(10)), X from VALS order by N")),
            (QStringList{"0||42|1234.56|-0.125|2024-03-31|~", "1||~|~|7.000|~|~", "2||~|~|~|~|~",
                         "3|'q'|-2147483648|-12.50|12345678.900|2024-02-29|~", "4||~|~|~|~|~"}));

  // Every value that did not go in as typed is an issue with its row and field; an empty
  // cell is none (a missing value is the check's to report).
  auto issues = [&] {
    // Reads ds->Issues afresh at each call, so the same lambda serves after the second write too.
    QStringList out;
    for (const TValueIssue& i : ds->Issues)
      out << QStringLiteral("%1 %2 %3 %4")
                 .arg(i.Row)
                 .arg(ds->Fields[i.Field]->Name)
                 .arg(static_cast<int>(i.Kind))
                 .arg(i.Value);
    return out;
  };
  // Six issues against 13 log entries, because seven of those entries are for empty cells. An
  // issue keeps the text as typed, with the blanks around abcdefgh, where the log shows it
  // trimmed.
  const QStringList expected = {
      QStringLiteral("0 C %1   abcdefgh  ").arg(int(TIssueKind::TooLong)),
      QStringLiteral("1 C %1 čćžšđx").arg(int(TIssueKind::TooLong)),
      QStringLiteral("1 D %1 0000-00-00").arg(int(TIssueKind::NotDate)),
      QStringLiteral("2 I %1 1.5").arg(int(TIssueKind::NotInteger)),
      QStringLiteral("2 M %1 1,5").arg(int(TIssueKind::NotNumber)),
      QStringLiteral("2 E %1 1 000.5").arg(int(TIssueKind::NotNumber)),
  };
  EXPECT_EQ(issues(), expected);
  // A second write finds the same, not twice as much.
  EXPECT_TRUE(ds->WriteToDatabase(*fw_, QString()));
  EXPECT_EQ(issues(), expected);
}

// What the database receives for date and amount texts; "~" is NULL (and a log entry).
TEST_F(DatasetDbTest, DateAndAmountTexts) {
  // Each text is put into both a DATE and a CURRENCY column, so one case states both outcomes:
  // "12" is no date but is the amount 12.00.
  const struct {
    const char* text;
    const char* date;
    const char* amount;
  } cases[] = {
      {"2024-02-29", "2024-02-29", "~"},
      {"2023-02-29", "~", "~"},
      {"2024-13-01", "~", "~"},
      {"0000-00-00", "~", "~"},
      {"2024-1-5", "2024-01-05", "~"},
      {"24-01-05", "~", "~"},
      {"2024-01-05 ", "2024-01-05", "~"},
      {"2024/01/05", "~", "~"},
      {"12", "~", "12.00"},
      {"+5", "~", "5.00"},
      // No digit after the point: refused by the amount rule, as at the load.
      {"5.", "~", "~"},
      {".5", "~", "0.50"},
      {"-0.75", "~", "-0.75"},
      {"1e3", "~", "1000.00"},
      {"1.2.3", "~", "~"},
      {"-", "~", "~"},
      {"1,5", "~", "~"},
      {"1 000", "~", "~"},
      {"٣", "~", "~"},
      // Too large for NUMERIC(18,2): a wrapped integer would be stored as a wrong amount.
      {"90000000000000000", "~", "90000000000000000.00"},
      {"-90000000000000000", "~", "-90000000000000000.00"},
      {"1e17", "~", "~"},
      {"-1e17", "~", "~"},
      // The largest amount it holds goes in exactly (a double of it did not fit); one cent
      // more does not.
      {"92233720368547758.07", "~", "92233720368547758.07"},
      {"92233720368547758.08", "~", "~"},
      {"99999999999999999999", "~", "~"},
      {"1e300", "~", "~"},
  };
  TEX_StringDataset ds(QStringLiteral("Texts"));
  ds.AddField(QStringLiteral("N"), QString(), QStringLiteral("INTEGER"), 10, 0);
  ds.AddField(QStringLiteral("D"), QString(), QStringLiteral("DATE"), 10, 0);
  ds.AddField(QStringLiteral("A"), QString(), QStringLiteral("CURRENCY"), 10, 0);
  ASSERT_TRUE(CreateReportTable(*fw_, ds, false));
  QStringList expected;
  int expectedLog = 0;
  for (int i = 0; i < static_cast<int>(std::size(cases)); ++i) {
    // The table holds UTF-8, which matters for the case with a non-Latin digit.
    const QString text = QString::fromUtf8(cases[i].text);
    AddRow(ds, {QString::number(i), text, text});
    expected << QStringLiteral("%1|%2|%3")
                    .arg(i)
                    .arg(QString::fromUtf8(cases[i].date), QString::fromUtf8(cases[i].amount));
    // Adds one for each refused value: "1 000" is refused twice and adds 2, "12" only as a date
    // and adds 1. The sum must equal the number of log lines, so no refusal is silent or logged
    // twice.
    expectedLog += (cases[i].date[0] == '~') + (cases[i].amount[0] == '~');
  }
  EXPECT_TRUE(ds.WriteToDatabase(*fw_, QString()));
  EXPECT_EQ(Select(QStringLiteral("select N, cast(D as varchar(10)), cast(A as varchar(30)) "
                                  "from TEXTS order by N")),
            expected);
  EXPECT_EQ(ds.Log.split(QStringLiteral("\r\n")).size(), expectedLog) << S(ds.Log);
}

TEST_F(DatasetDbTest, FailedInsertKeepsTheRowsBeforeItAndStops) {
  auto ds = MakeDataset(QStringLiteral("Strict"));
  // The primary key on N is what makes the third row fail. The table must have every field of
  // MakeDataset, X included, because the insert names them all.
  ASSERT_TRUE(ExecSql(*fw_, QStringLiteral("create table STRICT (N integer not null primary key, "
                                           "C char(5), I integer, M numeric(18,2), "
                                           "E numeric(12,3), D date, X char(10))")));
  AddRow(*ds, {"0", "a", "1", "1", "1", "2024-01-01", ""});
  AddRow(*ds, {"1", "b", "x", "2", "2", "2024-01-02", ""});
  AddRow(*ds, {"1", "c", "3", "3", "3", "2024-01-03", ""});  // the key again
  AddRow(*ds, {"3", "d", "4", "4", "4", "2024-01-04", ""});
  const TFW_FormatInfo system = fw_->Info.SystemFormat;
  // The write begins under a format other than the one expected at its end: it leaves SystemFormat
  // in force and does not put this one back.
  ApplyFormat(fw_->Info.IsoLocalFormat);

  EXPECT_FALSE(ds->WriteToDatabase(*fw_, QString()));
  // Of four rows, two are written and one fails. The last is never tried, so the two counts add up
  // to 3, not 4.
  EXPECT_EQ(ds->WrittenCount, 2);
  EXPECT_EQ(ds->FailedCount, 1);
  const QStringList log = ds->Log.split(QStringLiteral("\r\n"));
  ASSERT_EQ(log.size(), 2) << S(ds->Log);
  EXPECT_EQ(log[0], QStringLiteral("  #1 I 'x' is not a valid integer value"));
  EXPECT_TRUE(log[1].startsWith(QStringLiteral("  #2 COMMIT "))) << S(log[1]);
  EXPECT_TRUE(log[1].contains(QStringLiteral("STRICT"))) << S(log[1]);
  EXPECT_TRUE(CurrentFormat() == system);
  // The rows before the failure stay committed, unlike in the next test, where a dataset changed
  // during the write leaves nothing behind.
  EXPECT_EQ(Select(QStringLiteral("select N, C, I from STRICT order by N")),
            (QStringList{"0|a|1", "1|b|~"}));
}

// Covers two ways a progress handler can pull rows away from the running write: emptying the
// dataset, and cutting it from five rows to two.
TEST_F(DatasetDbTest, RowsChangedDuringTheWriteLeaveNothingWritten) {
  for (const bool clear : {true, false}) {
    auto ds = MakeDataset(clear ? QStringLiteral("Gone") : QStringLiteral("Fewer"));
    ASSERT_TRUE(CreateReportTable(*fw_, *ds, false));
    for (int i = 0; i < 5; ++i) AddRow(*ds, {QString::number(i), "a", "1", "1", "1", "", ""});
    int calls = 0;
    ds->OnProgress = [&] {
      // Acts on the second call only, when the write is already under way; any other call returns
      // at once.
      if (++calls != 2) return;
      if (clear) {
        ds->ClearRows();
      } else {
        // Three cells go from every column, leaving 5 - 3 = 2, and RecordCount is then set to
        // match. Columns and count have to agree, or the dataset itself would be inconsistent.
        for (TEX_StringColumn& c : ds->Columns) c.removeLast(), c.removeLast(), c.removeLast();
        ds->RecordCount = 2;
      }
    };
    EXPECT_FALSE(ds->WriteToDatabase(*fw_, QString()));
    EXPECT_TRUE(ds->ErrorText.contains(QStringLiteral("changed during the write")))
        << S(ds->ErrorText);
    EXPECT_EQ(ds->WrittenCount, 0);
    // Counted in the table itself, since WrittenCount alone would not show rows left behind.
    EXPECT_EQ(Select(QStringLiteral("select count(*) from ") + ds->TableName),
              QStringList{QStringLiteral("0")});
  }
}

TEST_F(DatasetDbTest, WriteIntoANamedTable) {
  auto ds = MakeDataset(QStringLiteral("Vals"));
  // Passing true also creates the VALS_COPY table that the write below fills.
  ASSERT_TRUE(CreateReportTable(*fw_, *ds, true));
  AddRow(*ds, {"5", "z", "", "", "", "", ""});
  EXPECT_TRUE(ds->WriteToDatabase(*fw_, QStringLiteral("VALS_COPY")));
  EXPECT_EQ(Select(QStringLiteral("select N, C from VALS_COPY")), QStringList{"5|z"});
}

TEST_F(DatasetDbTest, NoRowsCommitsNothingAndSucceeds) {
  auto ds = MakeDataset(QStringLiteral("Vals"));
  ASSERT_TRUE(CreateReportTable(*fw_, *ds, false));
  // Leftovers of an earlier write. They must be reset even when there is no row to write.
  ds->Log = QStringLiteral("stale");
  ds->WrittenCount = 9;
  EXPECT_TRUE(ds->WriteToDatabase(*fw_, QString()));
  EXPECT_EQ(ds->WrittenCount, 0);
  EXPECT_EQ(ds->FailedCount, 0);
  EXPECT_TRUE(ds->Log.isEmpty());
  EXPECT_EQ(SelectInteger(*fw_, QStringLiteral("select count(*) from VALS")), 0);
}

// CreateReportTable is left out on purpose. A missing table comes back as false with ErrorText
// set, whereas a failed connection, in the next test, is thrown.
TEST_F(DatasetDbTest, MissingTableIsReportedNotThrown) {
  auto ds = MakeDataset(QStringLiteral("Nowhere"));
  AddRow(*ds, {"1", "a", "", "", "", "", ""});
  EXPECT_FALSE(ds->WriteToDatabase(*fw_, QString()));
  EXPECT_EQ(ds->WrittenCount, 0);
  EXPECT_FALSE(ds->ErrorText.isEmpty());
  EXPECT_TRUE(CurrentFormat() == fw_->Info.SystemFormat);
}

TEST_F(DatasetDbTest, ConnectFailureReachesTheCaller) {
  auto ds = MakeDataset(QStringLiteral("Vals"));
  AddRow(*ds, {"1", "a", "", "", "", "", ""});
  // The open connection is closed first, so that the write has to connect again and meets the new
  // path, whose folder does not exist.
  fw_->Connection.Disconnect();
  fw_->Connection.Database = tp_.Path(QStringLiteral("missing/NONE.FDB"));
  try {
    ds->WriteToDatabase(*fw_, QString());
    // Reached only if the write returns without throwing, which would otherwise let the test pass
    // unnoticed.
    ADD_FAILURE() << "no error";
  } catch (const TKavrelError& e) {
    EXPECT_TRUE(e.Message().contains(QStringLiteral("NONE.FDB"))) << S(e.Message());
    // The message may name the database file but must not carry the password.
    EXPECT_FALSE(e.Message().contains(fw_->Info.Password)) << S(e.Message());
  }
}

TEST_F(DatasetDbTest, CreateReportTableFailureIsShown) {
  auto ds = MakeDataset(QStringLiteral("Twice"));
  ASSERT_TRUE(CreateReportTable(*fw_, *ds, false));
  EXPECT_TRUE(tp_.Prompts.Messages.isEmpty());
  // The table already exists, so the second creation fails. The check before it shows that the
  // single message comes from this call and not from the first.
  EXPECT_FALSE(CreateReportTable(*fw_, *ds, false));
  ASSERT_EQ(tp_.Prompts.Messages.size(), 1);
  EXPECT_TRUE(tp_.Prompts.Messages[0].startsWith(
      QStringLiteral("Create failed:EDatabaseError error raised, with message : ")))
      << S(tp_.Prompts.Messages[0]);
}

}  // namespace
