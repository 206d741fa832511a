// How a libxml2 schema error becomes a finding the user can act on: the element it is on,
// the customer and invoice around it, the Croatian problem and fix. Shared by the whole
// document's validation and the streamed check (schemacheck.cpp); nothing else includes it.
#pragma once

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <QString>

#include "util/finding.h"
#include "util/libxml_compat.h"

namespace kavrel::schemafindings {

using TXmlErrorArg = XmlErrorArg;

QString FromXml(const xmlChar* s);

struct TRawError {
  xmlNode* Node;
  int Code;
  int Line;
  QString Message;
};

// The structured error handler's collector: user is a std::vector<TRawError>.
void Collect(void* user, TXmlErrorArg e);

// What a finding says about the element a schema error is on, however it was found.
struct TElementFacts {
  bool IsElement = false;  // false: the error names no element
  QString Field, Entry;    // the element's name and its parent's
  bool Leaf = false;       // no element inside it
  QString Value;           // its text, when a leaf
  bool InCustomer = false;
  QString K1, K3, K4;  // of the customer around it (or itself), trimmed
  bool InInvoice = false;
  QString R2;  // of the invoice around it (or itself), trimmed
  int Line = 0;
};

Finding FromFacts(const TRawError& e, const TElementFacts& x, bool withLine);
// The facts of a whole document's error, read from the tree around its node.
Finding Trace(const TRawError& e, bool withLine);
Finding NotWellFormed(xmlParserCtxtPtr ctxt);

}  // namespace kavrel::schemafindings
