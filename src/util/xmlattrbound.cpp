/*
 * Scans raw XML as it arrives and stops at the first start tag with more '=' signs outside quotes
 * than the bound allows. Feed settles the character width from the first four bytes, joins bytes
 * into code units and hands them one by one to Unit, a state machine over the markup. Everything
 * the scan needs sits in members, so a tag, a quoted value or an end mark may be split between two
 * calls. Chunks must therefore come in file order, and since nothing resets the state, one object
 * serves one file.
 */
#include "util/xmlattrbound.h"

namespace kavrel {

namespace {

bool IsNameEnd(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'/' || c == u'>' || c == u'=';
}

}  // namespace

bool TXmlAttributeBound::Feed(const char* data, qint64 size) {
  if (refused_) return false;
  const auto* p = reinterpret_cast<const unsigned char*>(data);
  qint64 i = 0;
  // Passes bytes on as units and stops at the refusal, so name_ and line_ keep what they held when
  // the bound was broken.
  auto bytes = [this](const unsigned char* b, qint64 n) {
    for (qint64 k = 0; k < n && !refused_; ++k) {
      if (width_ == 1) {
        Unit(b[k]);
      } else if (pendingByte_ < 0) {
        pendingByte_ = b[k];
      } else {
        // The stored byte is the earlier of the two: 3C then 00 gives 0x003C in little-endian
        // order, 00 then 3C gives the same in big-endian order.
        const auto first = static_cast<char16_t>(pendingByte_);
        pendingByte_ = -1;
        Unit(bigEndian_ ? static_cast<char16_t>(first << 8 | b[k])
                        : static_cast<char16_t>(b[k] << 8 | first));
      }
    }
  };
  if (width_ == 0) {
    // The first four bytes tell UTF-16 from the encodings that write ASCII as bytes.
    while (headSize_ < 4 && i < size) head_[headSize_++] = p[i++];
    // Too few bytes to decide yet; they wait in head_ and are scanned once a later call completes
    // the four.
    if (headSize_ < 4) return true;
    const unsigned char* h = head_;
    // The byte order mark is not removed. It reaches Unit as U+FEFF, which the Text state ignores.
    if (h[0] == 0xFF && h[1] == 0xFE) {
      width_ = 2;
    } else if (h[0] == 0xFE && h[1] == 0xFF) {
      width_ = 2;
      bigEndian_ = true;
    } else if (h[0] == '<' && h[1] == 0 && h[2] != 0 && h[3] == 0) {
      width_ = 2;
    } else if (h[0] == 0 && h[1] == '<' && h[2] == 0 && h[3] != 0) {
      width_ = 2;
      bigEndian_ = true;
    } else {
      width_ = 1;
    }
    // The bytes used for detection are content too, so they are scanned before the rest of the
    // chunk, which starts at i.
    bytes(head_, headSize_);
  }
  bytes(p + i, size - i);
  return !refused_;
}

QString TXmlAttributeBound::Refusal() const {
  if (!refused_) return QString();
  return QStringLiteral(
             "element %1 ima više od %2 atributa; nijedna datoteka koju program čita nema "
             "toliko atributa na jednom elementu")
      .arg(name_)
      .arg(max_);
}

void TXmlAttributeBound::Unit(char16_t c) {
  if (c == u'\n') ++line_;
  // Where a state starts afresh, the characters before it do not end it ("<!-->" is no
  // whole comment).
  bool fresh = false;
  switch (state_) {
    case TState::Text:
      if (c == u'<') state_ = TState::Open;
      break;
    case TState::Open:
      if (c == u'!') {
        state_ = TState::Bang;
      } else if (c == u'?') {
        state_ = TState::Pi;
        fresh = true;
      } else if (c == u'/') {
        state_ = TState::EndTag;
      } else {
        state_ = TState::StartTag;
        attributes_ = 0;
        quote_ = 0;
        // The first character of the name has already been consumed here, so it is stored now; the
        // StartTag state adds the others.
        name_ = QString(QChar(c));
        inName_ = true;
      }
      break;
    case TState::Bang:
      if (c == u'-') {
        state_ = TState::BangDash;
      } else if (c == u'[') {
        // The '[' is enough to choose this state; the "CDATA[" part that follows passes as
        // content, since only "]]>" leads out.
        state_ = TState::CData;
        fresh = true;
      } else {
        state_ = TState::Decl;
        brackets_ = 0;
        quote_ = 0;
      }
      break;
    case TState::BangDash:
      state_ = c == u'-' ? TState::Comment : TState::Decl;
      fresh = true;
      break;
    case TState::Comment:
      if (c == u'>' && last_ == u'-' && beforeLast_ == u'-') state_ = TState::Text;
      break;
    case TState::CData:
      if (c == u'>' && last_ == u']' && beforeLast_ == u']') state_ = TState::Text;
      break;
    case TState::Pi:
      if (c == u'>' && last_ == u'?') state_ = TState::Text;
      break;
    case TState::EndTag:
      if (c == u'>') state_ = TState::Text;
      break;
    case TState::StartTag:
      if (inName_) {
        // Runs alongside the quote and '=' handling below, so an '=' that ends the name is still
        // counted. The name is kept for the message only and is cut at 80 units.
        if (IsNameEnd(c))
          inName_ = false;
        else if (name_.size() < 80)
          name_ += QChar(c);
      }
      if (quote_ != 0) {
        if (c == quote_) quote_ = 0;
      } else if (c == u'"' || c == u'\'') {
        quote_ = c;
      } else if (c == u'>') {
        // The '=' test comes after the quote tests, so a="x=y" counts once. With a bound of 64,
        // the 64th '=' passes and the 65th refuses.
        state_ = TState::Text;
      } else if (c == u'=' && ++attributes_ > max_) {
        refused_ = true;
      }
      break;
    case TState::Decl:
      if (quote_ != 0) {
        if (c == quote_) quote_ = 0;
      } else if (c == u'"' || c == u'\'') {
        quote_ = c;
      } else if (c == u'[') {
        ++brackets_;
      } else if (c == u']') {
        if (brackets_ > 0) --brackets_;
      } else if (c == u'<' && brackets_ > 0) {
        // Inside the internal subset a comment or instruction may hold quotes and brackets that
        // mean nothing, so it gets states of its own that return to Decl, not to Text.
        state_ = TState::DeclOpen;
      } else if (c == u'>' && brackets_ == 0) {
        state_ = TState::Text;
      }
      break;
    case TState::DeclOpen:
      state_ = c == u'!' ? TState::DeclBang : c == u'?' ? TState::DeclPi : TState::Decl;
      fresh = true;
      break;
    case TState::DeclBang:
      state_ = c == u'-' ? TState::DeclBangDash : TState::Decl;
      break;
    case TState::DeclBangDash:
      state_ = c == u'-' ? TState::DeclComment : TState::Decl;
      fresh = true;
      break;
    case TState::DeclComment:
      if (c == u'>' && last_ == u'-' && beforeLast_ == u'-') state_ = TState::Decl;
      break;
    case TState::DeclPi:
      if (c == u'>' && last_ == u'?') state_ = TState::Decl;
      break;
  }
  // The two previous units let the end marks "-->", "]]>" and "?>" be recognised without looking
  // back into the data, even across chunks.
  beforeLast_ = fresh ? 0 : last_;
  last_ = fresh ? 0 : c;
}

}  // namespace kavrel
