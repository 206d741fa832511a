// The load reads the file as a stream: what it yields must be what a walk over the whole
// document yields, a fault found late must leave nothing behind, and the parser must never
// hold more than the elements still open.
#include <libxml/tree.h>

#include <functional>

#include "readertest.h"
#include "util/fw_error.h"

namespace {

// Every cell, row line, issue and conversion complaint of every table, and the tree.
QStringList Snapshot(TKavrelCore& core, const TRecorderTree& tree) {
  QStringList out;
  for (int t = 0; t < core.Catalogue.Count(); ++t) {
    const TEX_StringDataset& d = *core.Catalogue[t].Data;
    out << QStringLiteral("%1 rows %2").arg(d.Name).arg(d.RecordCount);
    for (int r = 0; r < d.RecordCount; ++r) {
      QStringList cells;
      for (int f = 0; f < d.Fields.Count(); ++f) cells << d.Columns[f][r];
      out << QStringLiteral("  line %1: %2").arg(d.RowLines.at(r)).arg(cells.join('|'));
    }
    for (const TValueIssue& i : d.Issues)
      out << QStringLiteral("  issue %1/%2 line %3 [%4]")
                 .arg(i.Row)
                 .arg(i.Field)
                 .arg(i.Line)
                 .arg(i.Value);
    if (!d.Log.isEmpty()) out << d.Log;
  }
  out << tree.Outline();
  return out;
}

void EmptyTables(TKavrelCore& core) {
  for (int t = 0; t < core.Catalogue.Count(); ++t) {
    core.Catalogue[t].Data->ClearRows();
    core.Catalogue[t].Data->Log.clear();
  }
}

class StreamTest : public ReaderTest, public ::testing::WithParamInterface<const char*> {};

// Blanks, CDATA sections, references, comments and instructions split and join texts in ways
// the parser decides by the nodes around them; the stream must come to the same texts.
TEST_P(StreamTest, YieldsWhatTheWholeDocumentYields) {
  const QString file = Write("s.xml", GetParam());
  ASSERT_TRUE(LoadXmlReport(*core_, file, &tree_).IsDone());
  const QStringList streamed = Snapshot(*core_, tree_);
  ASSERT_GT(tree_.Items.size(), 3u);

  EmptyTables(*core_);
  TRecorderTree whole;
  xmlDoc* doc = ParseXmlFile(file);
  WalkXmlDocument(*core_, &whole, doc);
  FreeXmlDoc(doc);
  EXPECT_EQ(streamed, Snapshot(*core_, whole)) << S(streamed);
}

INSTANTIATE_TEST_SUITE_P(
    Documents, StreamTest,
    ::testing::Values(
        // Blanks before a CDATA section: dropped when nothing but elements came before.
        "<ObrazacOPZ>\n<Kupac>\n <K1>1</K1>  <![CDATA[ iza ]]>\n <K2>  <![CDATA[x]]></K2>\n"
        " <K3><b/>  <![CDATA[y]]></K3>\n <K4>a<b/>  <![CDATA[z]]></K4>\n</Kupac>\n"
        "</ObrazacOPZ>",
        // References: XML's own join the text, declared ones are nodes between texts.
        "<?xml version=\"1.0\"?>\n<!DOCTYPE ObrazacOPZ [<!ENTITY firma \"Obrt &#38;#38; "
        "servis\"><!ENTITY prazno \"\"><!ENTITY el \"<K4>iz entiteta</K4>\">]>\n"
        "<ObrazacOPZ><Kupac><K4>a&amp;b&firma;c&prazno;d</K4><K5>&#x31;2,5</K5>\n&el;\n"
        "<K6>&firma;</K6>&prazno;<K7>7</K7></Kupac></ObrazacOPZ>",
        // Comments and instructions between the pieces of a value, before and after the root.
        "<!-- prije --><?p prije?><ObrazacOPZ><Kupac><K6>t<!--c-->u<?K5 uputa?>v</K6>\n"
        "<?obrada neka?><!--k--><K1>1</K1></Kupac></ObrazacOPZ><!-- poslije -->",
        // Text beside child elements, empty elements, tables inside tables, bad values.
        "<ObrazacOPZ>\n <Kupac><K1>1</K1><K3></K3><K2/>\n  <Adresa><Mjesto>M</Mjesto></Adresa>\n"
        "  <Racuni><Racun><R1>1</R1><R2>  </R2><R3>2024-13-45</R3><R6>1.234,5</R6></Racun>\n"
        "  <Racun>\n<R2>B</R2>tekst<R5>x</R5>\n</Racun></Racuni><K9>9</K9></Kupac>\n"
        " <Kupac><K1>2</K1><Racuni><Racun><R2>C</R2></Racun></Racuni></Kupac>\n"
        " <Tijelo><UkupanIznosRacunaObrasca>10</UkupanIznosRacunaObrasca><Kupci/></Tijelo>\n"
        "</ObrazacOPZ>\n"));

// A report whose fault the parser meets only after many rows: the load fails as for any file
// that is no XML, and keeps nothing of the rows, values, complaints and tree items before it.
TEST_F(ReaderTest, AFaultAfterManyRowsLeavesNothingOfThem) {
  QByteArray xml = "<ObrazacOPZ>\n";
  for (int i = 1; i <= 300; ++i)
    xml += QStringLiteral(
               "<Kupac><K1>%1</K1><K5>nije iznos</K5><Racuni><Racun><R2>%1</R2>"
               "<R3>2024-02-30</R3></Racun></Racuni></Kupac>\n")
               .arg(i)
               .toUtf8();
  xml += "<Kupac><K1>301</K2></Kupac>\n</ObrazacOPZ>\n";
  const kavrel::StepResult r = LoadXmlReport(*core_, Write("kasno.xml", xml), &tree_);
  ASSERT_TRUE(r.IsFailed());
  EXPECT_TRUE(r.Message.startsWith("Datoteka nije ispravan XML (redak 302, stupac "))
      << S(r.Message);
  EXPECT_TRUE(r.Message.contains("K1")) << S(r.Message);
  for (int t = 0; t < core_->Catalogue.Count(); ++t) {
    const TXInfo& slot = core_->Catalogue[t];
    SCOPED_TRACE(S(slot.Name));
    EXPECT_EQ(slot.Data->RecordCount, 0);
    EXPECT_EQ(slot.RowCount, 0);
    EXPECT_EQ(slot.OpenDepth, -1);
    EXPECT_TRUE(slot.Data->Issues.empty());
    EXPECT_TRUE(slot.Data->RowLines.empty());
    EXPECT_TRUE(slot.Data->Log.isEmpty()) << S(slot.Data->Log);
  }
  EXPECT_TRUE(core_->LoadFindings.empty());
  EXPECT_TRUE(tree_.Items.empty());
  EXPECT_TRUE(core_->Log().isEmpty()) << S(core_->Log());
}

// The root decides only for a well-formed file; a broken one is named as broken first.
TEST_F(ReaderTest, AnotherRootIsRefusedAfterTheWholeFileWasRead) {
  struct Case {
    const char* xml;
    const char* message;
  } cases[] = {
      {"<Drugo><Kupac><K1>1</K1></Kupac><Kupac><K1>2</K1></Kupac></Drugo>",
       "Datoteka nije OPZ-STAT-1 izvještaj (korijenski element je Drugo, a ne ObrazacOPZ)"},
      {"<Drugo><Kupac><K1>1</K1></Kupac>\n<Kupac><K1>2</K2></Kupac></Drugo>",
       "Datoteka nije ispravan XML (redak 2, stupac "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xml);
    const kavrel::StepResult r = LoadXmlReport(*core_, Write("d.xml", c.xml), &tree_);
    ASSERT_TRUE(r.IsFailed());
    EXPECT_TRUE(r.Message.startsWith(QString::fromUtf8(c.message))) << S(r.Message);
    EXPECT_EQ(Rows("Kupac"), 0);
    EXPECT_TRUE(tree_.Items.empty());
  }
}

// Lines past 65535 are where a large report's rows are; each row and value keeps its own.
TEST_F(ReaderTest, RowsAndValuesPastLine65535KeepTheirLines) {
  QByteArray xml = "<ObrazacOPZ><Tijelo><Kupci>\n<Kupac>\n<K1>1</K1>\n</Kupac>\n";  // line 2
  xml += QByteArray(70000, '\n');
  // Lines 70005..70008: the row at its start tag, the refused amount on a line of its own.
  xml += "<Kupac>\n<K1>2</K1>\n<K5>nije iznos</K5>\n</Kupac>\n</Kupci></Tijelo></ObrazacOPZ>\n";
  ASSERT_TRUE(LoadXmlReport(*core_, Write("duga.xml", xml), &tree_).IsDone());
  const TEX_StringDataset& k = Table("Kupac");
  ASSERT_EQ(k.RecordCount, 2);
  EXPECT_EQ(k.RowLines, (std::vector<int>{2, 70005}));
  ASSERT_EQ(k.Issues.size(), 1u);
  EXPECT_EQ(k.Issues[0].Row, 1);
  EXPECT_EQ(k.Issues[0].Line, 70007);
  ASSERT_EQ(core_->LoadFindings.size(), 1u);
  EXPECT_EQ(core_->LoadFindings[0].Place, "redak 70007");
}

// A sink that counts the nodes the parser's document holds whenever it is handed one.
class TCountingSink : public IXmlNodeSink {
 public:
  std::function<void(int leaves)> OnLeaf;
  bool HaltNow = false;
  int Opens = 0, Closes = 0, Leaves = 0;
  qint64 MostNodes = 0;

  void Open(xmlNode* e, long) override {
    ++Opens;
    Count(e);
  }
  void Leaf(xmlNode* n, long) override {
    ++Leaves;
    Count(n);
    if (OnLeaf) OnLeaf(Leaves);
  }
  void Close(xmlNode*) override { ++Closes; }
  bool Halt() const override { return HaltNow; }

 private:
  static qint64 Nodes(const xmlNode* n) {
    qint64 c = 0;
    for (; n != nullptr; n = n->next) {
      ++c;
      if (n->type == XML_ELEMENT_NODE) c += Nodes(n->children);
    }
    return c;
  }
  void Count(const xmlNode* n) {
    MostNodes = std::max(MostNodes, Nodes(xmlDocGetRootElement(n->doc)));
  }
};

QByteArray Customers(int count) {
  QByteArray xml = "<ObrazacOPZ><Tijelo><Kupci>\n";
  for (int i = 0; i < count; ++i)
    xml +=
        "<Kupac><K1>1</K1><!--k--><K4>Ime</K4>\n<Racuni><Racun><R1>1</R1><R2>A</R2></Racun>"
        "<Racun><R1>2</R1><R2>B</R2></Racun></Racuni></Kupac>\n";
  return xml + "</Kupci></Tijelo></ObrazacOPZ>\n";
}

TEST_F(ReaderTest, TheStreamHoldsOnlyTheElementsStillOpen) {
  const QString file = Write("puno.xml", Customers(2000));
  TCountingSink sink;
  TXmlDiagnostic why;
  ASSERT_TRUE(StreamXmlDocument(file, sink, &why)) << S(why.Message);
  EXPECT_EQ(sink.Opens, 1 + 2 + 2000 * 10);
  EXPECT_EQ(sink.Closes, sink.Opens);
  EXPECT_EQ(sink.Leaves, 2000 * 7);  // 6 values and a comment; no blanks
  // The whole document has over 40,000 nodes; the stream never more than a few per level.
  EXPECT_LE(sink.MostNodes, 30);
}

TEST_F(ReaderTest, WhatTheSinkThrowsEndsTheParseAndComesBack) {
  const QString file = Write("puno.xml", Customers(50));
  TCountingSink sink;
  sink.OnLeaf = [](int leaves) {
    if (leaves == 10) throw TKavrelError(QStringLiteral("dosta"));
  };
  TXmlDiagnostic why;
  try {
    StreamXmlDocument(file, sink, &why);
    ADD_FAILURE() << "nothing thrown";
  } catch (const TKavrelError& e) {
    EXPECT_EQ(e.Message(), "dosta");
  }
  EXPECT_EQ(sink.Leaves, 10);
  // The parser's hooks are back: the next parse is whole.
  TCountingSink next;
  EXPECT_TRUE(StreamXmlDocument(file, next, &why));
  EXPECT_EQ(next.Leaves, 50 * 7);
}

TEST_F(ReaderTest, AHaltedStreamIsNotJudgedByTheRestOfTheFile) {
  const QString file = Write("slomljeno.xml", Customers(20).replace("</Kupci>", "</Kupac>"));
  TCountingSink whole;
  TXmlDiagnostic why;
  EXPECT_FALSE(StreamXmlDocument(file, whole, &why));
  EXPECT_TRUE(why.Message.contains("mismatch")) << S(why.Message);
  EXPECT_EQ(whole.Leaves, 20 * 7);

  TCountingSink halted;
  halted.OnLeaf = [&halted](int leaves) { halted.HaltNow = leaves == 5; };
  EXPECT_TRUE(StreamXmlDocument(file, halted, &why));
  EXPECT_EQ(halted.Leaves, 5);
}

}  // namespace
