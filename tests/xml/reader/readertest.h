// Shared pieces of the XML reader tests: a tree recorder and a fixture with a core in its
// own temporary program folder.
#pragma once

#include <gtest/gtest.h>

#include <QFile>
#include <QStringList>
#include <memory>
#include <vector>

#include "calc/summary.h"
#include "model/core.h"
#include "model/dbwrite.h"
#include "testsupport.h"
#include "xml/xmlreader.h"

// Records the items of the walk; Outline() shows them indented two blanks per level.
class TRecorderTree : public ITreeSink {
 public:
  struct Item {
    int parent;
    QString text;
  };
  std::vector<Item> Items;
  int Clears = 0;
  int Begins = 0;
  int Ends = 0;

  void Clear() override {
    Items.clear();
    ++Clears;
  }
  void BeginUpdate() override { ++Begins; }
  void EndUpdate() override { ++Ends; }
  int AddItem(int parent, const QString& text) override {
    EXPECT_LT(parent, static_cast<int>(Items.size()));
    Items.push_back({parent, text});
    return static_cast<int>(Items.size()) - 1;
  }
  QStringList Outline() const {
    QStringList out;
    for (const Item& it : Items) {
      int depth = 0;
      for (int p = it.parent; p >= 0; p = Items[p].parent) ++depth;
      out << QString(depth * 2, QLatin1Char(' ')) + it.text;
    }
    return out;
  }
};

class ReaderTest : public ::testing::Test {
 protected:
  void SetUp() override { core_ = &prog_.StartCore(); }

  QString Write(const QString& name, const QByteArray& content) {
    const QString path = prog_.Path(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(content);
    return path;
  }
  // Copies a fixture of tests/fixtures/xml into this test's folder.
  QString Fixture(const QString& name) {
    return CopyFixture(QStringLiteral("tests/fixtures/xml/") + name, prog_.Path(name));
  }
  // The load and the caller's part of it: the summary from the Tijelo dataset.
  void Load(const QByteArray& xml) {
    LoadXmlReport(*core_, Write("t.xml", xml), &tree_);
    FillSummaryFromDataset(*core_);
  }

  // The loaded report written to the database, and the rows of a query on it as text.
  QStringList RowsAfterWrite(const QString& sql) {
    EXPECT_TRUE(WriteProjectDatabase(*core_).IsDone());
    return SelectRows(core_->Fw.Connection, sql, TrimControl);
  }

  TEX_StringDataset& Table(const QString& name) {
    TEX_StringDataset* d = core_->Catalogue.Dataset(name);
    EXPECT_NE(d, nullptr) << name.toStdString();
    return *d;
  }
  int Rows(const QString& table) { return Table(table).RecordCount; }
  QString Cell(const QString& table, int row, const QString& field) {
    TEX_StringDataset& d = Table(table);
    const int i = d.Fields.IndexOfName(field);
    EXPECT_GE(i, 0) << field.toStdString();
    EXPECT_LT(row, d.RecordCount);
    if (i < 0 || row >= d.RecordCount) return QStringLiteral("<none>");
    return d.Columns[i][row];
  }
  // Every cell of every table and every tree item, for "this text must not appear".
  QString Everything() {
    QStringList all;
    for (int t = 0; t < core_->Catalogue.Count(); ++t)
      for (const TEX_StringColumn& col : core_->Catalogue[t].Data->Columns) all << col.toList();
    for (const auto& it : tree_.Items) all << it.text;
    all << core_->Log();
    return all.join(QLatin1Char('\n'));
  }

  TTempProgram prog_;
  TKavrelCore* core_ = nullptr;
  TRecorderTree tree_;
};

inline std::string S(const QString& s) { return s.toStdString(); }

// A report of these customers (or invoices' customers): where the form has them.
inline QByteArray InKupci(const QByteArray& customers) {
  return "<ObrazacOPZ><Tijelo><Kupci>" + customers + "</Kupci></Tijelo></ObrazacOPZ>";
}
// The tree of such a report: the outline of its customers below Tijelo and Kupci.
inline QStringList InKupci(const QStringList& outline) {
  QStringList out = {QStringLiteral("Tijelo "), QStringLiteral("  Kupci ")};
  for (const QString& line : outline) out << QStringLiteral("    ") + line;
  return out;
}
inline std::string S(const QStringList& l) { return l.join(QLatin1Char('|')).toStdString(); }
