// A bound on the attributes of one XML element, checked on the bytes before libxml2 sees them.
// libxml2 compares every attribute of a start tag with every one before it (and grows its
// tables as it goes), so one element with 100,000 attributes costs minutes; no file we read
// (a report, a workbook's part) has an element with more than a few. The check is a small
// scanner over the raw text: it knows start tags, comments, CDATA sections, instructions and
// the document type declaration, counts the '=' of a start tag outside quotes, and reads
// UTF-16 (by its byte order mark or its first '<') as well as ASCII-based encodings.
#pragma once

#include <QString>
#include <QtGlobal>

namespace kavrel {

class TXmlAttributeBound {
 public:
  static constexpr int kDefaultMax = 64;
  explicit TXmlAttributeBound(int maxPerElement = kDefaultMax) : max_(maxPerElement) {}

  // Looks at the next bytes of the file. False once an element has more than the bound allows
  // (and from then on); Refusal() says where.
  bool Feed(const char* data, qint64 size);
  bool Refused() const { return refused_; }
  // "element Kupac ima više od 64 atributa ..." (Croatian); empty while within.
  QString Refusal() const;
  // The line of the element refused (1-based).
  long Line() const { return line_; }

 private:
  enum class TState {
    Text,
    Open,      // after '<'
    Bang,      // after "<!"
    BangDash,  // after "<!-"
    Comment,   // inside "<!-- ... -->"
    CData,     // inside "<![CDATA[ ... ]]>"
    Decl,      // inside "<!DOCTYPE ... >" (or another declaration)
    DeclOpen,  // after '<' inside the internal subset
    DeclBang,  // after "<!" inside the internal subset
    DeclBangDash,
    DeclComment,
    DeclPi,
    Pi,        // inside "<? ... ?>"
    EndTag,    // inside "</ ... >"
    StartTag,  // inside a start tag
  };
  void Unit(char16_t c);

  int max_;
  int width_ = 0;  // 0: not known yet; 1: bytes; 2: UTF-16
  bool bigEndian_ = false;
  unsigned char head_[4] = {};
  int headSize_ = 0;
  int pendingByte_ = -1;  // UTF-16: the first byte of a unit split between two chunks
  TState state_ = TState::Text;
  char16_t quote_ = 0;
  char16_t last_ = 0, beforeLast_ = 0;
  int brackets_ = 0;  // '[' open in a declaration
  int attributes_ = 0;
  QString name_;  // of the start tag being read
  bool inName_ = false;
  long line_ = 1;
  bool refused_ = false;
};

}  // namespace kavrel
