// The values a load or the database write refused or read differently, as findings the
// user can act on: the place (sheet and row, or the XML line), the customer and invoice of
// the row, the field's caption, the value as typed, what is wrong and how to mend it.
#pragma once

#include <QStringList>

#include "model/catalogue.h"
#include "model/ex_stringdataset.h"
#include "util/finding.h"

// "Racuni, red 17" for a workbook, "redak 23" for an XML file; empty when unknown.
QString IssuePlace(const TEX_StringDataset& data, const TValueIssue& issue);
kavrel::Finding FindingOf(const TEX_StringDataset& data, const TValueIssue& issue);
// Appends a finding for every issue of data from index from on.
void AppendFindings(const TEX_StringDataset& data, kavrel::Findings& out, size_t from = 0);
// out := the catalogue's file findings, then those of every table, in catalogue order. The
// loads and the database write keep their issues there, so this is the whole list.
void CollectLoadFindings(const TCatalogue& cat, kavrel::Findings& out);

// An element of an XML report that the form does not have (Belongs empty), or has in
// another parent: what the load names instead of reading it into the wrong place.
struct TXmlElementFault {
  QString Name;         // its local name, as written
  QString Parent;       // the element it stands in
  QStringList Belongs;  // where the form has it; empty: nowhere
  QString Meant;        // the form's element of the same name in other case (kupac: Kupac)
  int Line = 0;
  QString Text;       // its value, for an element without children
  int Invoices = 0;   // invoices (Racun) inside it, none of them read
  bool Read = false;  // its value was read into the element it belongs in, which holds it
  // The report row it stands in (null: none), for the customer and invoice of the finding.
  const TEX_StringDataset* Data = nullptr;
  int Row = -1;
};
kavrel::Finding XmlElementFinding(const TXmlElementFault& fault);
// A file whose declaration names a single-byte encoding (declared) while its bytes are
// UTF-8 text: value is one read wrongly because of it, at line.
kavrel::Finding XmlEncodingFinding(const QString& declared, const QString& value, int line);
