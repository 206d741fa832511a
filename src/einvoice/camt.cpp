/*
 * Turns bank statements and typed payment lists into payments received. For camt.053 XML, a SAX
 * handler fills one entry with its transactions while the parser walks through it, and judges the
 * entry when its Ntry element closes, because the fields that decide its fate are complete only
 * then. Entries that are not booked credits are counted by kind, and those that cannot be read are
 * refused with their line, so one bad entry does not stop the rest. The sheet reader takes one
 * payment per text line and fills the same result structure.
 */
#include "einvoice/camt.h"

#include <QFile>
#include <cstring>
#include <string>

#include "einvoice/money.h"

namespace kavrel::einv {

namespace {

// Ends before the version number, so a statement of any camt.053.001 version matches.
const char kCamtPrefix[] = "urn:iso:std:iso:20022:tech:xsd:camt.053.001.";

// Collects one TxDtls. HasAmount tells an amount element that was seen from none at all, which
// decides whether the entry's amount may stand in.
struct TTx {
  QString Amount, Currency, Payer, Text;
  QStringList References;
  QString RefType;  // of the reference being read
  bool HasAmount = false;
};

// Line is where the Ntry starts; payments and refusals from its transactions all report that line.
struct TEntry {
  int Line = 0;
  QString Amount, Currency, Indicator, Status, Booking, Text;
  bool Reversal = false;
  std::vector<TTx> Txs;
};

// Walks Document/BkToCstmrStmt/Stmt/Ntry by element names and depth below Ntry.
class TCamtHandler : public TSaxHandler {
 public:
  // Keeps references to the result and the limits, so both must outlive the handler.
  TCamtHandler(TStatementRead& out, const QString& file, const TSaxLimits& limits)
      : out_(out), file_(file), limits_(limits) {}

  void Start(const char* local, const char* uri, const unsigned char** attrs, int attrCount,
             int line) override {
    ++depth_;
    names_.emplace_back(local);
    // Each start tag drops the text gathered so far, so an element with children is left at its
    // end only with what follows the last child, normally blanks.
    text_.clear();
    if (depth_ == 1) {
      // The root decides by name and namespace together. On a mismatch its name is kept in Root
      // and IsStatement is not set.
      if (std::strcmp(local, "Document") != 0 || !uri ||
          std::strncmp(uri, kCamtPrefix, sizeof kCamtPrefix - 1) != 0) {
        out_.Root = QString::fromUtf8(local);
        Halt = true;
      } else {
        out_.IsStatement = true;
      }
      return;
    }
    // The new name is already on the stack, so Parent(1) is the element around it. Only an Ntry
    // directly under Stmt opens an entry.
    if (std::strcmp(local, "Ntry") == 0 && ntryDepth_ == 0 && Parent(1) == "Stmt") {
      ntryDepth_ = depth_;
      entry_ = TEntry();
      entry_.Line = line;
      return;
    }
    if (ntryDepth_ == 0) return;
    if (std::strcmp(local, "TxDtls") == 0) {
      entry_.Txs.emplace_back();
      inTx_ = true;
    }
    // Attributes arrive with the start tag but the amount is known at the end tag, so the currency
    // waits in between.
    if (std::strcmp(local, "Amt") == 0) currency_ = SaxAttribute(attrs, attrCount, "Ccy");
  }

  void Text(const char* text, int len) override {
    if (ntryDepth_ == 0) return;
    // The limit counts UTF-8 bytes of one element's text; the excess is dropped without an error.
    const int room = limits_.MaxKeptText - static_cast<int>(text_.size());
    if (room > 0) text_.append(text, static_cast<size_t>(std::min(room, len)));
  }

  void End() override {
    const std::string name = names_.back();
    // Must run before the name is popped and the depth lowered, since EndInEntry relies on both
    // still describing the closing element.
    if (ntryDepth_ > 0) EndInEntry(name);
    names_.pop_back();
    --depth_;
    text_.clear();
  }

 private:
  const std::string& Parent(size_t up) const {
    static const std::string none;
    return names_.size() > up ? names_[names_.size() - 1 - up] : none;
  }

  void EndInEntry(const std::string& name) {
    const QString value = QString::fromUtf8(text_.data(), qsizetype(text_.size())).trimmed();
    // With Ntry at depth 4, its own Amt closes at depth 5 and gives 1, while Sts/Cd gives 2.
    const int rel = depth_ - ntryDepth_;  // 0: Ntry itself, 1: its children
    if (rel == 0) {
      Emit();
      ntryDepth_ = 0;
      inTx_ = false;
      return;
    }
    if (name == "TxDtls") {
      inTx_ = false;
      return;
    }
    // Outside TxDtls the depth is checked too, so an Amt deeper in the entry, such as a batch
    // total, does not replace the entry's own.
    if (!inTx_) {
      if (rel == 1) {
        if (name == "Amt") {
          entry_.Amount = value;
          entry_.Currency = currency_;
        } else if (name == "CdtDbtInd") {
          entry_.Indicator = value;
        } else if (name == "RvslInd") {
          entry_.Reversal = value == QLatin1String("true") || value == QLatin1String("1");
        } else if (name == "Sts") {
          // The status may stand in Sts itself or in its Cd child. In the second case Sts closes
          // after Cd with blank text, which must not wipe the code.
          if (!value.isEmpty()) entry_.Status = value;
        } else if (name == "AddtlNtryInf") {
          Append(entry_.Text, value);
        }
      } else if (rel == 2 && name == "Cd" && Parent(1) == "Sts") {
        entry_.Status = value;
      } else if (rel == 2 && (name == "Dt" || name == "DtTm") && Parent(1) == "BookgDt") {
        entry_.Booking = value;
      }
      return;
    }
    TTx& tx = entry_.Txs.back();
    const std::string& parent = Parent(1);
    if (name == "Amt" &&
        (parent == "TxDtls" || (parent == "Amt" && Parent(2) == "TxAmt") || parent == "TxAmt")) {
      // An amount directly under TxDtls wins over one under TxAmt whichever comes first; among
      // TxAmt amounts the first stays.
      if (!tx.HasAmount || parent == "TxDtls") {
        tx.Amount = value;
        tx.Currency = currency_;
        tx.HasAmount = true;
      }
    } else if (name == "Nm" && !tx.Payer.isEmpty()) {
      // the first name of the debtor is kept
    } else if (name == "Nm" && (parent == "Dbtr" || (parent == "Pty" && Parent(2) == "Dbtr"))) {
      tx.Payer = value;
    } else if (name == "Ustrd") {
      Append(tx.Text, value);
    } else if (name == "AddtlTxInf" || name == "AddtlRmtInf") {
      Append(tx.Text, value);
    } else if ((name == "Cd" || name == "Prtry") && parent == "CdOrPrtry") {
      // Held until the Ref of the same CdtrRefInf closes, then cleared so that it cannot attach to
      // the next reference.
      tx.RefType = value;
    } else if (name == "Ref" && parent == "CdtrRefInf") {
      QString ref = value;
      const QString model = tx.RefType.trimmed().toUpper();
      // A Croatian model written apart ("HR01" in the type, "1234-2024" in the reference).
      if (model.size() == 4 && model.startsWith(QLatin1String("HR")) && model[2].isDigit() &&
          model[3].isDigit() && !ref.toUpper().startsWith(QLatin1String("HR")))
        ref = model + QLatin1Char(' ') + ref;
      if (!ref.isEmpty()) tx.References << ref;
      tx.RefType.clear();
    }
  }

  static void Append(QString& to, const QString& value) {
    if (value.isEmpty()) return;
    if (!to.isEmpty()) to += QLatin1Char(' ');
    to += value;
  }

  // The order of the checks decides the count: a reversed debit counts as a debit, and a reversed
  // credit that is not booked counts as a reversal. A missing status passes as booked.
  void Emit() {
    const QString indicator = entry_.Indicator.toUpper();
    if (indicator == QLatin1String("DBIT")) {
      ++out_.Debits;
      return;
    }
    if (entry_.Reversal) {
      ++out_.Reversals;
      return;
    }
    const QString status = entry_.Status.toUpper();
    if (!status.isEmpty() && status != QLatin1String("BOOK")) {
      ++out_.NotBooked;
      return;
    }
    auto refuse = [&](const QString& why) {
      out_.Refused << QStringLiteral("redak %1: %2").arg(entry_.Line).arg(why);
    };
    if (indicator != QLatin1String("CRDT")) {
      refuse(QStringLiteral("stavka nema oznaku uplate ili isplate (CdtDbtInd)"));
      return;
    }
    const QDate booked = ParseIsoDate(entry_.Booking);
    if (!booked.isValid()) {
      refuse(QStringLiteral("nema ispravan datum knjiženja (BookgDt): \"%1\"").arg(entry_.Booking));
      return;
    }
    std::vector<TTx> txs = entry_.Txs;
    // An entry without TxDtls still yields one payment, built from the entry's own fields by way
    // of this blank transaction.
    if (txs.empty()) txs.emplace_back();
    // One transaction without its own amount takes the entry's.
    if (txs.size() == 1 && !txs[0].HasAmount) {
      txs[0].Amount = entry_.Amount;
      txs[0].Currency = entry_.Currency;
    }
    for (const TTx& tx : txs) {
      TPayment p;
      p.File = file_;
      p.Line = entry_.Line;
      p.BookingDate = booked;
      p.BookingText = entry_.Booking;
      p.AmountText = tx.Amount;
      p.Currency = tx.Currency.isEmpty() ? entry_.Currency : tx.Currency;
      p.Payer = tx.Payer;
      p.References = tx.References;
      p.Text = tx.Text;
      // The entry's text is added to each transaction unless already contained there, so
      // references written only at entry level can still be found.
      if (!entry_.Text.isEmpty() && !p.Text.contains(entry_.Text))
        p.Text = p.Text.isEmpty() ? entry_.Text : p.Text + QLatin1Char(' ') + entry_.Text;
      // Refuses just this transaction; the others of the entry are still taken.
      if (!ParseCents(tx.Amount, &p.Cents) || p.Cents <= 0) {
        refuse(QStringLiteral("iznos se ne može pročitati: \"%1\"").arg(tx.Amount));
        continue;
      }
      out_.Credits.push_back(std::move(p));
    }
  }

  TStatementRead& out_;
  QString file_;
  const TSaxLimits& limits_;
  int depth_ = 0;
  int ntryDepth_ = 0;
  bool inTx_ = false;
  std::vector<std::string> names_;
  std::string text_;
  QString currency_;
  TEntry entry_;
};

// Credits gathered before the XML broke stay in the result, so Error has to be checked along with
// them.
void Finish(TStatementRead& out, const TSaxResult& r) {
  if (r.Outcome == TSaxOutcome::NotXml) out.Error = QStringLiteral("datoteka nije XML");
  if (r.Outcome == TSaxOutcome::Broken || r.Outcome == TSaxOutcome::Unreadable) {
    out.Error = r.Error;
    out.ErrorLine = r.Line;
  }
}

}  // namespace

TStatementRead ReadCamtFile(const QString& path, const TSaxLimits& limits) {
  TStatementRead out;
  TCamtHandler h(out, path, limits);
  Finish(out, ParseXmlFileSax(path, h, limits));
  return out;
}

TStatementRead ReadCamtBytes(const QByteArray& bytes, const QString& name,
                             const TSaxLimits& limits) {
  TStatementRead out;
  TCamtHandler h(out, name, limits);
  Finish(out, ParseXmlBytesSax(bytes, h, limits));
  return out;
}

TStatementRead ReadPaymentSheetText(const QString& text, const QString& name) {
  TStatementRead out;
  out.IsStatement = true;
  const QStringList lines = text.split(QLatin1Char('\n'));
  for (qsizetype i = 0; i < lines.size(); ++i) {
    QString line = lines[i];
    if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
    if (i == 0 && line.startsWith(QChar(0xFEFF))) line.remove(0, 1);
    if (line.trimmed().isEmpty()) continue;
    // Chosen anew for each line. Tab and semicolon go before the comma because a comma may be the
    // decimal sign: "2024-0041;15.3.2024;1234,56" splits into three cells.
    const QChar sep = line.contains(QLatin1Char('\t'))  ? QLatin1Char('\t')
                      : line.contains(QLatin1Char(';')) ? QLatin1Char(';')
                                                        : QLatin1Char(',');
    QStringList cells = line.split(sep);
    for (QString& c : cells) {
      c = c.trimmed();
      if (c.size() >= 2 && c.startsWith(QLatin1Char('"')) && c.endsWith(QLatin1Char('"')))
        c = c.mid(1, c.size() - 2).replace(QStringLiteral("\"\""), QStringLiteral("\""));
    }
    // "2024-0041,15.3.2024,1234,56": a comma list with a decimal comma gives four cells.
    if (sep == QLatin1Char(',') && cells.size() == 4) {
      cells[2] += QLatin1Char(',') + cells[3];
      cells.removeLast();
    }
    TPayment p;
    p.File = name;
    p.Line = static_cast<int>(i + 1);
    const bool usable = cells.size() >= 3;
    if (usable) {
      p.InvoiceNumber = cells[0];
      p.BookingText = cells[1];
      p.BookingDate = ParseTypedDate(cells[1]);
      p.AmountText = cells[2];
    }
    const bool amount = usable && ParseTypedCents(cells[2], &p.Cents);
    if (usable && p.BookingDate.isValid() && amount && !p.InvoiceNumber.isEmpty() && p.Cents > 0) {
      // The sheet has no currency column, so its amounts are taken as euros.
      p.Currency = QStringLiteral("EUR");
      out.Credits.push_back(std::move(p));
      continue;
    }
    // Lines without a readable amount are passed over only until the first payment or refusal.
    // "Broj;Datum;Iznos" on top is skipped, but the same line after a payment is refused.
    if (out.Credits.empty() && out.Refused.isEmpty() && !amount) continue;  // captions
    out.Refused << QStringLiteral("redak %1: \"%2\" nije broj računa, datum i iznos")
                       .arg(i + 1)
                       .arg(line.left(120));
  }
  return out;
}

TStatementRead ReadPaymentSheet(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) {
    TStatementRead out;
    out.Error = f.errorString();
    return out;
  }
  // Checked before reading, since the whole file is loaded into memory at once.
  if (f.size() > 256ll * 1024 * 1024) {
    TStatementRead out;
    out.Error = QStringLiteral("datoteka je veća od 256 MB");
    return out;
  }
  return ReadPaymentSheetText(QString::fromUtf8(f.readAll()), path);
}

}  // namespace kavrel::einv
