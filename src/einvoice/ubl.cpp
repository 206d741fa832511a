/*
 * Turns a parser's stream of start, text and end calls into one flat record of invoice terms. The
 * handler keeps the path of the open element, looks it up in a table to get a field number,
 * gathers that element's text and hands it over when the element ends. Subtrees that are not
 * needed are passed over by depth alone, and a foreign document element halts the parse. Both
 * entry points fill the record the same way, and the parser's outcome then settles its kind, so
 * the kind must be looked at before the terms are used.
 */
#include "einvoice/ubl.h"

#include <cstring>
#include <string>
#include <unordered_map>

namespace kavrel::einv {

namespace {

// The document element must match in both local name and namespace, compared exactly. An Invoice
// in another namespace is reported as OtherXml.
const char kInvoiceNs[] = "urn:oasis:names:specification:ubl:schema:xsd:Invoice-2";
const char kCreditNoteNs[] = "urn:oasis:names:specification:ubl:schema:xsd:CreditNote-2";

// What an element's text is, by its path below the document element (local names).
enum TField : int {
  // Zero stands for every path that is not in the table. Text under it is dropped.
  fNone,
  fCustomization,
  fId,
  fIssueDate,
  fTypeCode,
  fCurrency,
  fTaxCurrency,
  fDueDate,
  fPaymentDueDate,
  fPaymentId,
  fBillingRef,
  fTaxAmount,
  fLineExtension,
  fTaxExclusive,
  fTaxInclusive,
  fPrepaid,
  fRounding,
  fPayable,
  // Party fields: + kSeller or + kBuyer.
  fEndpoint,
  fPartyId,
  fPartyName,
  fRegistrationName,
  fLegalId,
  fTaxCompanyId,
  fTaxSchemeId,
  fStreet,
  fAdditionalStreet,
  fCity,
  fPostalZone,
  fCountry,
  fEmail,
  fPartyCount,
};
// A party field is stored as base plus field, and the remainder by 100 gives the field back. Party
// fields must therefore stay below 100, and the two bases must be multiples of 100.
constexpr int kSeller = 100;
constexpr int kBuyer = 200;

// Built once, on the first call, and shared by later reads. Paths start below the document
// element, so Invoice and CreditNote use the same entries.
const std::unordered_map<std::string, int>& Paths() {
  static const std::unordered_map<std::string, int> paths = [] {
    std::unordered_map<std::string, int> m = {
        {"CustomizationID", fCustomization},
        {"ID", fId},
        {"IssueDate", fIssueDate},
        {"InvoiceTypeCode", fTypeCode},
        {"CreditNoteTypeCode", fTypeCode},
        {"DocumentCurrencyCode", fCurrency},
        {"TaxCurrencyCode", fTaxCurrency},
        {"DueDate", fDueDate},
        {"PaymentMeans/PaymentDueDate", fPaymentDueDate},
        {"PaymentMeans/PaymentID", fPaymentId},
        {"BillingReference/InvoiceDocumentReference/ID", fBillingRef},
        {"TaxTotal/TaxAmount", fTaxAmount},
        {"LegalMonetaryTotal/LineExtensionAmount", fLineExtension},
        {"LegalMonetaryTotal/TaxExclusiveAmount", fTaxExclusive},
        {"LegalMonetaryTotal/TaxInclusiveAmount", fTaxInclusive},
        {"LegalMonetaryTotal/PrepaidAmount", fPrepaid},
        {"LegalMonetaryTotal/PayableRoundingAmount", fRounding},
        {"LegalMonetaryTotal/PayableAmount", fPayable},
    };
    const std::pair<const char*, int> parties[] = {{"AccountingSupplierParty/Party/", kSeller},
                                                   {"AccountingCustomerParty/Party/", kBuyer}};
    const std::pair<const char*, int> fields[] = {
        {"EndpointID", fEndpoint},
        {"PartyIdentification/ID", fPartyId},
        {"PartyName/Name", fPartyName},
        {"PartyLegalEntity/RegistrationName", fRegistrationName},
        {"PartyLegalEntity/CompanyID", fLegalId},
        {"PartyTaxScheme/CompanyID", fTaxCompanyId},
        {"PartyTaxScheme/TaxScheme/ID", fTaxSchemeId},
        {"PostalAddress/StreetName", fStreet},
        {"PostalAddress/AdditionalStreetName", fAdditionalStreet},
        {"PostalAddress/CityName", fCity},
        {"PostalAddress/PostalZone", fPostalZone},
        {"PostalAddress/Country/IdentificationCode", fCountry},
        {"Contact/ElectronicMail", fEmail},
    };
    // Each party path is entered once per side: AccountingSupplierParty/Party/EndpointID gets 100
    // + fEndpoint, and the customer's gets 200 + fEndpoint.
    for (const auto& [prefix, base] : parties)
      for (const auto& [path, field] : fields) m[std::string(prefix) + path] = base + field;
    return m;
  }();
  return paths;
}

// Subtrees with nothing the report reads, many of them in a large invoice: not walked.
bool Skipped(const char* local) {
  return std::strcmp(local, "InvoiceLine") == 0 || std::strcmp(local, "CreditNoteLine") == 0 ||
         std::strcmp(local, "AdditionalDocumentReference") == 0 ||
         std::strcmp(local, "UBLExtensions") == 0 || std::strcmp(local, "Signature") == 0;
}

class TUblHandler : public TSaxHandler {
 public:
  TUblHandler(TUblRead& out, const TSaxLimits& limits) : out_(out), limits_(limits) {}

  void Start(const char* local, const char* uri, const unsigned char** attrs, int attrCount,
             int line) override {
    // Depth is counted even inside a skipped subtree, because End needs it to recognise where that
    // subtree closes.
    ++depth_;
    if (depth_ == 1) {
      const bool invoice =
          std::strcmp(local, "Invoice") == 0 && uri && std::strcmp(uri, kInvoiceNs) == 0;
      const bool credit =
          std::strcmp(local, "CreditNote") == 0 && uri && std::strcmp(uri, kCreditNoteNs) == 0;
      if (!invoice && !credit) {
        out_.Kind = TUblKind::OtherXml;
        out_.Root = QString::fromUtf8(local);
        Halt = true;
        return;
      }
      // The document element is not added to path_ or lengths_. Its line number also serves Finish
      // as the sign that a root was seen.
      out_.Doc.CreditNoteDocument = credit;
      out_.Doc.Line = line;
      return;
    }
    if (skipDepth_ > 0) return;
    // The names count only directly below the document element. Deeper down, an element with the
    // same name is walked as usual.
    if (Skipped(local) && depth_ == 2) {
      skipDepth_ = depth_;
      return;
    }
    // The length before the name is added is kept so that End can cut the path back. Inside
    // TaxTotal, for example, 8 is pushed, the path becomes TaxTotal/TaxAmount, and End shortens it
    // to 8 characters again.
    lengths_.push_back(path_.size());
    if (!path_.empty()) path_ += '/';
    path_ += local;
    const auto it = Paths().find(path_);
    // The whole path must match, so the amount in TaxTotal/TaxSubtotal/TaxAmount is not taken for
    // the document's tax total.
    field_ = it == Paths().end() ? fNone : it->second;
    text_.clear();
    // Attributes are at hand only in the start call, while the text is complete only at the end.
    // The value waits in attr_ until Take pairs it with the text.
    if (field_ == fTaxAmount) attr_ = SaxAttribute(attrs, attrCount, "currencyID");
    if (field_ % 100 == fEndpoint || field_ % 100 == fPartyId)
      attr_ = SaxAttribute(attrs, attrCount, "schemeID");
    if (field_ == kSeller + fTaxCompanyId || field_ == kBuyer + fTaxCompanyId) taxId_.clear();
  }

  void Text(const char* text, int len) override {
    if (field_ == fNone || skipDepth_ > 0) return;
    // The parser may deliver one element's text in several pieces, so they are appended. The limit
    // counts UTF-8 bytes per element, and what goes beyond it is dropped without an error.
    const int room = limits_.MaxKeptText - static_cast<int>(text_.size());
    if (room > 0) text_.append(text, static_cast<size_t>(std::min(room, len)));
  }

  void End() override {
    if (skipDepth_ > 0) {
      // The comparison uses the depth before the decrement. A skipped InvoiceLine at depth 2 is
      // left by its own end tag, not by those of its children at depth 3 and below.
      if (depth_-- == skipDepth_) skipDepth_ = 0;
      return;
    }
    --depth_;
    // The document element pushed no length, so there is nothing to restore for it.
    if (depth_ == 0 || lengths_.empty()) return;
    if (field_ != fNone)
      Take(field_, QString::fromUtf8(text_.data(), qsizetype(text_.size())).trimmed());
    // Without this reset, the end of the parent element would hand over the child's text a second
    // time.
    field_ = fNone;
    path_.resize(lengths_.back());
    lengths_.pop_back();
  }

 private:
  void Take(int field, const QString& value) {
    TUblDocument& d = out_.Doc;
    // The first value that is not empty wins. An empty element does not block a later one that has
    // text.
    auto once = [&value](QString& target) {
      if (target.isEmpty()) target = value;
    };
    if (field >= kSeller) {
      TUblParty& p = field >= kBuyer ? d.Buyer : d.Seller;
      switch (field % 100) {
        case fEndpoint:
          once(p.EndpointId);
          if (p.EndpointScheme.isEmpty()) p.EndpointScheme = attr_;
          break;
        case fPartyId:
          // Value and scheme are replaced together, so the kept scheme belongs to the kept
          // identifier.
          if (p.PartyId.isEmpty()) {
            p.PartyId = value;
            p.PartyIdScheme = attr_;
          }
          break;
        case fPartyName:
          once(p.Name);
          break;
        case fRegistrationName:
          once(p.RegistrationName);
          break;
        case fLegalId:
          once(p.LegalId);
          break;
        case fTaxCompanyId:
          // The number comes before its scheme in a PartyTaxScheme, so it is held here until the
          // scheme's ID tells whether it is the VAT number.
          taxId_ = value;
          break;
        case fTaxSchemeId:
          // The VAT number is the PartyTaxScheme of the scheme VAT; another scheme's number
          // only when there is no VAT one.
          if (value.compare(QLatin1String("VAT"), Qt::CaseInsensitive) == 0) {
            if (!taxId_.isEmpty()) {
              // A VAT number replaces one stored earlier under another scheme, but not an earlier
              // VAT number. With schemes TAX, VAT, VAT in that order, the second number is the one
              // kept.
              if (!vatChosen_[field >= kBuyer]) p.VatId = taxId_;
              vatChosen_[field >= kBuyer] = true;
            }
          } else if (p.VatId.isEmpty()) {
            p.VatId = taxId_;
          }
          break;
        case fStreet:
          once(p.Street);
          break;
        case fAdditionalStreet:
          once(p.AdditionalStreet);
          break;
        case fCity:
          once(p.City);
          break;
        case fPostalZone:
          once(p.PostalZone);
          break;
        case fCountry:
          once(p.Country);
          break;
        case fEmail:
          once(p.Email);
          break;
        default:
          break;
      }
      return;
    }
    switch (field) {
      case fCustomization:
        once(d.CustomizationId);
        break;
      case fId:
        once(d.Id);
        break;
      case fIssueDate:
        once(d.IssueDate);
        break;
      case fTypeCode:
        once(d.TypeCode);
        break;
      case fCurrency:
        once(d.DocumentCurrency);
        break;
      case fTaxCurrency:
        once(d.TaxCurrency);
        break;
      case fDueDate:
        once(d.DueDate);
        break;
      case fPaymentDueDate:
        once(d.PaymentDueDate);
        break;
      case fPaymentId:
        // Repeats are dropped and the order of first appearance is kept.
        if (!value.isEmpty() && !d.PaymentIds.contains(value)) d.PaymentIds << value;
        break;
      case fBillingRef:
        if (!value.isEmpty() && !d.BillingReferences.contains(value)) d.BillingReferences << value;
        break;
      case fTaxAmount:
        // Each total is kept, even an empty one, together with its currency, since a document may
        // state its tax in two currencies.
        d.TaxTotals.push_back({value, attr_});
        break;
      case fLineExtension:
        once(d.LineExtension);
        break;
      case fTaxExclusive:
        once(d.TaxExclusive);
        break;
      case fTaxInclusive:
        once(d.TaxInclusive);
        break;
      case fPrepaid:
        once(d.Prepaid);
        break;
      case fRounding:
        once(d.Rounding);
        break;
      case fPayable:
        once(d.Payable);
        break;
      default:
        break;
    }
  }

  TUblRead& out_;
  // Both references belong to the caller and must outlive the handler.
  const TSaxLimits& limits_;
  int depth_ = 0;
  // Depth of the skipped element, or 0 when nothing is being skipped.
  int skipDepth_ = 0;
  std::string path_;
  std::vector<size_t> lengths_;
  int field_ = fNone;
  std::string text_;
  QString attr_;
  QString taxId_;
  // Index 0 is the seller and 1 the buyer.
  bool vatChosen_[2] = {false, false};
};

// Kind starts as Document, so a parse that is done needs no change. For a broken file, the terms
// read before the error stay in Doc.
TUblRead Finish(TUblRead& out, const TSaxResult& r) {
  switch (r.Outcome) {
    case TSaxOutcome::Done:
      break;
    case TSaxOutcome::Halted:
      break;  // OtherXml, set by the handler
    case TSaxOutcome::NotXml:
      out.Kind = TUblKind::NotXml;
      break;
    case TSaxOutcome::Broken:
      out.Kind = TUblKind::Broken;
      out.Error = r.Error;
      out.ErrorLine = r.Line;
      break;
    case TSaxOutcome::Unreadable:
      out.Kind = TUblKind::Unreadable;
      out.Error = r.Error;
      break;
  }
  // A well-formed file whose root never came (only a prolog) is no e-invoice either.
  if (out.Kind == TUblKind::Document && out.Doc.Line == 0 && r.Outcome == TSaxOutcome::Done)
    out.Kind = TUblKind::OtherXml;
  return out;
}

}  // namespace

TUblRead ReadUblFile(const QString& path, const TSaxLimits& limits) {
  TUblRead out;
  out.Doc.File = path;
  TUblHandler h(out, limits);
  const TSaxResult r = ParseXmlFileSax(path, h, limits);
  return Finish(out, r);
}

TUblRead ReadUblBytes(const QByteArray& bytes, const QString& name, const TSaxLimits& limits) {
  TUblRead out;
  out.Doc.File = name;
  TUblHandler h(out, limits);
  const TSaxResult r = ParseXmlBytesSax(bytes, h, limits);
  return Finish(out, r);
}

}  // namespace kavrel::einv
