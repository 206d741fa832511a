// The values a load or the database write refused or read differently, as findings the
// user can act on: the place (sheet and row, or the XML line), the customer and invoice of
// the row, the field's caption, the value as typed, what is wrong and how to mend it.
#pragma once

#include "model/catalogue.h"
#include "model/ex_stringdataset.h"
#include "util/finding.h"

// "Racuni, red 17" for a workbook, "redak 23" for an XML file; empty when unknown.
QString IssuePlace(const TEX_StringDataset& data, const TValueIssue& issue);
kavrel::Finding FindingOf(const TEX_StringDataset& data, const TValueIssue& issue);
// Appends a finding for every issue of data from index from on.
void AppendFindings(const TEX_StringDataset& data, kavrel::Findings& out, size_t from = 0);
// out := the findings of every table of the catalogue, in catalogue order. The loads and
// the database write keep their issues in the datasets, so this is the whole list.
void CollectLoadFindings(const TCatalogue& cat, kavrel::Findings& out);
