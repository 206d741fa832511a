// Reading one issued e-invoice: a UBL 2.1 Invoice or CreditNote (EN 16931, any CIUS), the
// business terms the report needs, as text as written (the mapping reads amounts and dates
// and names what it cannot read). Streamed: invoice lines and attachments pass by unkept.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

#include "einvoice/saxfile.h"

namespace kavrel::einv {

struct TUblParty {
  QString EndpointId, EndpointScheme;  // BT-34 / BT-49
  QString PartyId, PartyIdScheme;      // BT-29 / BT-46 (the first)
  QString Name;                        // BT-28 / BT-45 trading name
  QString RegistrationName;            // BT-27 / BT-44
  QString LegalId;                     // BT-30 / BT-47
  QString VatId;                       // BT-31 / BT-48 (the scheme VAT, else the first)
  QString Street, AdditionalStreet, City, PostalZone, Country;
  QString Email;  // BT-43 / BT-58
  // The name the user knows the party by: the registered name, else the trading name.
  QString ShownName() const { return RegistrationName.isEmpty() ? Name : RegistrationName; }
};

struct TTaxTotal {
  QString Amount;
  QString Currency;
};

struct TUblDocument {
  QString File;  // the path as found
  int Line = 0;  // of the document element
  bool CreditNoteDocument = false;
  QString CustomizationId;
  QString Id;                        // BT-1
  QString IssueDate;                 // BT-2
  QString TypeCode;                  // BT-3
  QString DocumentCurrency;          // BT-5
  QString TaxCurrency;               // BT-6
  QString DueDate;                   // BT-9 cbc:DueDate
  QString PaymentDueDate;            // cac:PaymentMeans/cbc:PaymentDueDate
  QStringList PaymentIds;            // BT-83
  QStringList BillingReferences;     // BT-25
  std::vector<TTaxTotal> TaxTotals;  // BT-110 / BT-111, each TaxTotal's own TaxAmount
  QString LineExtension;             // BT-106
  QString TaxExclusive;              // BT-109
  QString TaxInclusive;              // BT-112
  QString Prepaid;                   // BT-113
  QString Rounding;                  // BT-114
  QString Payable;                   // BT-115
  TUblParty Seller, Buyer;
};

enum class TUblKind {
  Document,    // an Invoice or CreditNote of UBL 2.1
  NotXml,      // a PDF, a signature, an image: not XML at all
  OtherXml,    // XML of another kind (a statement, an envelope, a signature)
  Broken,      // XML that cannot be read: Error, ErrorLine
  Unreadable,  // the file cannot be opened
};

struct TUblRead {
  TUblKind Kind = TUblKind::Document;
  TUblDocument Doc;
  QString Root;  // of OtherXml: the document element's name
  QString Error;
  int ErrorLine = 0;
};

TUblRead ReadUblFile(const QString& path, const TSaxLimits& limits = {});
TUblRead ReadUblBytes(const QByteArray& bytes, const QString& name, const TSaxLimits& limits = {});

}  // namespace kavrel::einv
