#!/usr/bin/python3
"""Writes a folder of realistic Croatian e-invoices (UBL 2.1 Invoice and CreditNote, EN 16931
with the Croatian CIUS) issued by one firm, bank statements of the period (camt.053 in two
layouts) and the expected OPZ-STAT-1 totals, computed here from what was generated: which
payment pays which invoice is known, not found again by matching.

usage: gen_einvoices.py OUT_DIR [--seed N] [--invoices N]
Writes OUT_DIR/racuni/..., OUT_DIR/izvod-02.xml, OUT_DIR/izvod-08.xml, OUT_DIR/expected.json.
"""
import base64, datetime as dt, json, os, random, sys
from decimal import Decimal, ROUND_HALF_UP

D = dt.date
NA_DAN = D(2026, 3, 31)
CUT_OFF = D(2026, 4, 20)
PERIOD = (D(2026, 1, 1), D(2026, 3, 31))
CUST = "urn:cen.eu:en16931:2017#compliant#urn:mfin.gov.hr:cius-2025:1.0#conformant#urn:mfin.gov.hr:ext-2025:1.0"


def cents(x):
    return Decimal(x).quantize(Decimal("0.01"), rounding=ROUND_HALF_UP)


def oib(rng):
    digits = [rng.randint(0, 9) for _ in range(10)]
    a = 10
    for d in digits:
        a = (a + d) % 10 or 10
        a = (a * 2) % 11
    check = (11 - a) % 10
    return "".join(map(str, digits)) + str(check)


def esc(s):
    return s.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


def party(p, seller=False):
    ids = ""
    if p.get("endpoint"):
        ids += '<cbc:EndpointID schemeID="%s">%s</cbc:EndpointID>' % p["endpoint"]
    addr = ('<cac:PostalAddress><cbc:StreetName>%s</cbc:StreetName><cbc:CityName>%s</cbc:CityName>'
            '<cbc:PostalZone>%s</cbc:PostalZone><cac:Country><cbc:IdentificationCode>%s'
            '</cbc:IdentificationCode></cac:Country></cac:PostalAddress>'
            % (esc(p["street"]), esc(p["city"]), p["zip"], p["country"]))
    tax = ""
    if p.get("vat"):
        tax = ('<cac:PartyTaxScheme><cbc:CompanyID>%s</cbc:CompanyID><cac:TaxScheme><cbc:ID>VAT'
               '</cbc:ID></cac:TaxScheme></cac:PartyTaxScheme>' % p["vat"])
    legal = '<cac:PartyLegalEntity><cbc:RegistrationName>%s</cbc:RegistrationName>' % esc(p["name"])
    if p.get("legal"):
        legal += '<cbc:CompanyID>%s</cbc:CompanyID>' % p["legal"]
    legal += '</cac:PartyLegalEntity>'
    contact = ""
    if p.get("email"):
        contact = '<cac:Contact><cbc:ElectronicMail>%s</cbc:ElectronicMail></cac:Contact>' % p["email"]
    return '<cac:Party>%s%s%s%s%s</cac:Party>' % (ids, addr, tax, legal, contact)


def document(inv, seller, credit_doc=False):
    root = "CreditNote" if credit_doc else "Invoice"
    ns = "urn:oasis:names:specification:ubl:schema:xsd:%s-2" % root
    lines = []
    for i, (qty, price, rate) in enumerate(inv["lines"], 1):
        net = cents(qty * price)
        lines.append(
            '<cac:%sLine><cbc:ID>%d</cbc:ID><cbc:%sQuantity unitCode="H87">%s</cbc:%sQuantity>'
            '<cbc:LineExtensionAmount currencyID="EUR">%s</cbc:LineExtensionAmount><cac:Item>'
            '<cbc:Name>Artikl %d</cbc:Name><cac:ClassifiedTaxCategory><cbc:ID>S</cbc:ID>'
            '<cbc:Percent>%d</cbc:Percent><cac:TaxScheme><cbc:ID>VAT</cbc:ID></cac:TaxScheme>'
            '</cac:ClassifiedTaxCategory></cac:Item><cac:Price><cbc:PriceAmount currencyID="EUR">'
            '%s</cbc:PriceAmount></cac:Price></cac:%sLine>'
            % (root, i, "Credited" if credit_doc else "Invoiced", qty,
               "Credited" if credit_doc else "Invoiced", net, i, rate, price, root))
    subs = "".join(
        '<cac:TaxSubtotal><cbc:TaxableAmount currencyID="EUR">%s</cbc:TaxableAmount>'
        '<cbc:TaxAmount currencyID="EUR">%s</cbc:TaxAmount><cac:TaxCategory><cbc:ID>S</cbc:ID>'
        '<cbc:Percent>%d</cbc:Percent><cac:TaxScheme><cbc:ID>VAT</cbc:ID></cac:TaxScheme>'
        '</cac:TaxCategory></cac:TaxSubtotal>' % (base, tax, rate)
        for rate, (base, tax) in sorted(inv["by_rate"].items()))
    head = '<cbc:CustomizationID>%s</cbc:CustomizationID><cbc:ProfileID>P1</cbc:ProfileID>' % CUST
    head += '<cbc:ID>%s</cbc:ID><cbc:IssueDate>%s</cbc:IssueDate>' % (inv["number"], inv["issue"])
    if not credit_doc:
        if inv.get("due"):
            head += '<cbc:DueDate>%s</cbc:DueDate>' % inv["due"]
        head += '<cbc:InvoiceTypeCode>%s</cbc:InvoiceTypeCode>' % inv.get("type", "380")
    else:
        head += '<cbc:CreditNoteTypeCode>381</cbc:CreditNoteTypeCode>'
    head += '<cbc:DocumentCurrencyCode>EUR</cbc:DocumentCurrencyCode>'
    if inv.get("ref"):
        head += ('<cac:BillingReference><cac:InvoiceDocumentReference><cbc:ID>%s</cbc:ID>'
                 '<cbc:IssueDate>%s</cbc:IssueDate></cac:InvoiceDocumentReference>'
                 '</cac:BillingReference>' % (inv["ref"], inv["issue"]))
    if inv.get("attachment"):
        head += ('<cac:AdditionalDocumentReference><cbc:ID>pdf</cbc:ID><cac:Attachment>'
                 '<cbc:EmbeddedDocumentBinaryObject mimeCode="application/pdf" filename="r.pdf">'
                 '%s</cbc:EmbeddedDocumentBinaryObject></cac:Attachment>'
                 '</cac:AdditionalDocumentReference>' % inv["attachment"])
    body = ('<cac:AccountingSupplierParty>%s</cac:AccountingSupplierParty>'
            '<cac:AccountingCustomerParty>%s</cac:AccountingCustomerParty>'
            % (party(seller, True), party(inv["buyer"])))
    means = '<cac:PaymentMeans><cbc:PaymentMeansCode>30</cbc:PaymentMeansCode>'
    if credit_doc and inv.get("due"):
        means += '<cbc:PaymentDueDate>%s</cbc:PaymentDueDate>' % inv["due"]
    if inv.get("pid"):
        means += '<cbc:PaymentID>%s</cbc:PaymentID>' % inv["pid"]
    means += ('<cac:PayeeFinancialAccount><cbc:ID>HR1723600001101234565</cbc:ID>'
              '</cac:PayeeFinancialAccount></cac:PaymentMeans>')
    total = ('<cac:TaxTotal><cbc:TaxAmount currencyID="EUR">%s</cbc:TaxAmount>%s</cac:TaxTotal>'
             '<cac:LegalMonetaryTotal><cbc:LineExtensionAmount currencyID="EUR">%s'
             '</cbc:LineExtensionAmount><cbc:TaxExclusiveAmount currencyID="EUR">%s'
             '</cbc:TaxExclusiveAmount><cbc:TaxInclusiveAmount currencyID="EUR">%s'
             '</cbc:TaxInclusiveAmount>' % (inv["vat"], subs, inv["net"], inv["net"],
                                           inv["net"] + inv["vat"]))
    if inv.get("prepaid"):
        total += '<cbc:PrepaidAmount currencyID="EUR">%s</cbc:PrepaidAmount>' % inv["prepaid"]
    total += ('<cbc:PayableAmount currencyID="EUR">%s</cbc:PayableAmount></cac:LegalMonetaryTotal>'
              % (inv["net"] + inv["vat"] - inv.get("prepaid", Decimal(0))))
    return ('<?xml version="1.0" encoding="UTF-8"?>\n<%s xmlns="%s" xmlns:cac="urn:oasis:names:'
            'specification:ubl:schema:xsd:CommonAggregateComponents-2" xmlns:cbc="urn:oasis:names:'
            'specification:ubl:schema:xsd:CommonBasicComponents-2">\n%s%s%s%s%s\n</%s>\n'
            % (root, ns, head, body, means, total, "".join(lines), root))


def make_amounts(rng, inv, nlines):
    inv["lines"] = []
    by_rate = {}
    for _ in range(nlines):
        qty = Decimal(rng.randint(1, 20))
        price = cents(Decimal(rng.randint(100, 90000)) / 100)
        rate = rng.choice([25, 25, 13, 5])
        inv["lines"].append((qty, price, rate))
        by_rate.setdefault(rate, Decimal(0))
        by_rate[rate] += cents(qty * price)
    inv["by_rate"] = {r: (b, cents(b * r / 100)) for r, b in by_rate.items()}
    inv["net"] = sum(b for b, _ in inv["by_rate"].values())
    inv["vat"] = sum(t for _, t in inv["by_rate"].values())


def camt(entries, version):
    ns = "urn:iso:std:iso:20022:tech:xsd:camt.053.001.%02d" % version
    out = []
    for e in entries:
        if version == 2:
            sts = "<Sts>%s</Sts>" % e.get("status", "BOOK")
            dbtr = "<RltdPties><Dbtr><Nm>%s</Nm></Dbtr></RltdPties>" % esc(e["payer"])
            amt = '<AmtDtls><TxAmt><Amt Ccy="EUR">%s</Amt></TxAmt></AmtDtls>'
        else:
            sts = "<Sts><Cd>%s</Cd></Sts>" % e.get("status", "BOOK")
            dbtr = "<RltdPties><Dbtr><Pty><Nm>%s</Nm></Pty></Dbtr></RltdPties>" % esc(e["payer"])
            amt = '<Amt Ccy="EUR">%s</Amt>'
        txs = ""
        for tx in e.get("txs", [e]):
            rmt = ""
            if tx.get("ref"):
                model, ref = tx["ref"]
                tp = ('<Tp><CdOrPrtry><Prtry>%s</Prtry></CdOrPrtry></Tp>' % model) if model else ""
                rmt += '<Strd><CdtrRefInf>%s<Ref>%s</Ref></CdtrRefInf></Strd>' % (tp, ref)
            if tx.get("text"):
                rmt = '<Ustrd>%s</Ustrd>' % esc(tx["text"]) + rmt
            txs += ('<TxDtls>%s%s<RmtInf>%s</RmtInf></TxDtls>'
                    % (amt % tx["amount"], dbtr, rmt))
        out.append('<Ntry><Amt Ccy="EUR">%s</Amt><CdtDbtInd>%s</CdtDbtInd>%s<BookgDt><Dt>%s</Dt>'
                   '</BookgDt><ValDt><Dt>%s</Dt></ValDt><BkTxCd/><NtryDtls>%s</NtryDtls></Ntry>'
                   % (e["amount"], e.get("cd", "CRDT"), sts, e["date"], e["date"], txs))
    return ('<?xml version="1.0" encoding="UTF-8"?>\n<Document xmlns="%s"><BkToCstmrStmt>'
            '<GrpHdr><MsgId>1</MsgId><CreDtTm>2026-04-21T08:00:00</CreDtTm></GrpHdr><Stmt>'
            '<Id>S1</Id><Acct><Id><IBAN>HR1723600001101234565</IBAN></Id></Acct>\n%s\n</Stmt>'
            '</BkToCstmrStmt></Document>\n' % (ns, "\n".join(out)))


def main():
    out_dir = sys.argv[1]
    seed = int(sys.argv[sys.argv.index("--seed") + 1]) if "--seed" in sys.argv else 7
    count = int(sys.argv[sys.argv.index("--invoices") + 1]) if "--invoices" in sys.argv else 60
    rng = random.Random(seed)
    seller_oib = oib(rng)
    seller = {"name": "Papirnica Lipovac d.o.o.", "vat": "HR" + seller_oib, "street":
              "Ulica Ivana Gundulića 24", "city": "Osijek", "zip": "31000", "country": "HR",
              "endpoint": ("9934", seller_oib), "email": "racunovodstvo@lipovac.hr"}
    buyers = []
    for i, name in enumerate(["Građevinski obrt Đurđević", "Pekarnica Kruščić d.o.o.",
                              "Tiskara Šimić d.d.", "Vrtić Sunce"]):
        o = oib(rng)
        b = {"name": name, "street": "Vukovarska %d" % (i + 1), "city": "Zagreb", "zip": "10000",
             "country": "HR", "k2": 1, "k3": o}
        if i % 2 == 0:
            b["vat"] = "HR" + o
        else:
            b["legal"] = o
        buyers.append(b)
    buyers.append({"name": "Bürobedarf Müller GmbH", "vat": "DE123456789", "street": "Hauptstr. 5",
                   "city": "München", "zip": "80331", "country": "DE", "k2": 2,
                   "k3": "DE123456789"})
    buyers.append({"name": "Papeterie Genève SA", "vat": "CHE-123.456.788 MWST",
                   "street": "Rue du Rhône 1", "city": "Genève", "zip": "1204", "country": "CH",
                   "k2": 3, "k3": "CHE-123.456.788 MWST"})
    racuni = os.path.join(out_dir, "racuni")
    os.makedirs(os.path.join(racuni, "2026", "03"), exist_ok=True)
    invoices = []
    for n in range(count):
        issue = D(2025, 11, 1) + dt.timedelta(days=rng.randint(0, 170))
        inv = {"number": "%d-1-1" % (n + 101) if n % 3 else "R-2026-%04d" % (n + 1),
               "issue": issue, "due": issue + dt.timedelta(days=rng.choice([15, 30, 60])),
               "buyer": rng.choice(buyers), "payments": [], "credits": Decimal(0),
               "credit_vat": Decimal(0)}
        inv["pid"] = rng.choice(["HR01 %d-%d" % (n + 1000, issue.year),
                                 "HR00 %d%02d" % (n + 5000, issue.month),
                                 "HR01 %d-%d" % (n + 2000, issue.year)])
        make_amounts(rng, inv, rng.randint(1, 4))
        if n % 11 == 5:
            inv["prepaid"] = cents((inv["net"] + inv["vat"]) / 4)
        if n == 3:
            inv["attachment"] = base64.b64encode(os.urandom(300000)).decode()
        invoices.append(inv)
    statement = []
    def pay(inv, amount, date, how):
        inv["payments"].append((amount, date))
        e = {"amount": amount, "date": date, "payer": inv["buyer"]["name"]}
        model, ref = inv["pid"].split(" ", 1)
        if how == 0:
            e["ref"] = (model, ref)
        elif how == 1:
            e["ref"] = (None, model + ref)
        elif how == 2:
            e["text"] = "Plaćanje po računu br. %s, hvala" % inv["number"]
        else:
            e["text"] = "poziv na broj %s %s" % (model, ref)
        statement.append(e)
    credit_notes = []
    for n, inv in enumerate(invoices):
        total = inv["net"] + inv["vat"] - inv.get("prepaid", Decimal(0))
        kind = n % 7
        day = lambda: inv["issue"] + dt.timedelta(days=rng.randint(3, 80))
        if kind == 1:
            pay(inv, total, day(), rng.randint(0, 3))
        elif kind == 2:
            part = cents(total / 3)
            pay(inv, part, day(), rng.randint(0, 3))
        elif kind == 3:
            half = cents(total / 2)
            pay(inv, half, day(), 0)
            pay(inv, total - half, day(), 2)
        elif kind == 4 and n % 2 == 0:
            cn = {"number": "ODO-%d" % n, "issue": inv["issue"] + dt.timedelta(days=2),
                  "buyer": inv["buyer"], "ref": inv["number"], "pid": None}
            make_amounts(rng, cn, 1)
            if cn["net"] + cn["vat"] >= inv["net"] + inv["vat"]:
                continue
            inv["credits"] += cn["net"]
            inv["credit_vat"] += cn["vat"]
            credit_notes.append(cn)
    # One payment for two open invoices, naming both numbers.
    a, b = [i for n, i in enumerate(invoices) if n % 7 in (0, 5) and not i.get("prepaid")][:2]
    both = a["net"] + a["vat"] + b["net"] + b["vat"]
    a["payments"].append((a["net"] + a["vat"], D(2026, 4, 2)))
    b["payments"].append((b["net"] + b["vat"], D(2026, 4, 2)))
    statement.append({"amount": both, "date": D(2026, 4, 2), "payer": a["buyer"]["name"],
                      "text": "Racuni %s i %s" % (a["number"], b["number"])})
    unmatched = [{"amount": Decimal("123.45"), "date": D(2026, 2, 10), "payer": "Nepoznat d.o.o.",
                  "text": "uplata po ugovoru"},
                 {"amount": Decimal("10.00"), "date": D(2026, 3, 1), "payer": "Netko",
                  "text": "Racuni %s i %s" % (invoices[-1]["number"], invoices[-2]["number"])}]
    statement.extend(unmatched)
    # Debits and a pending credit are no payments.
    statement.append({"amount": Decimal("500.00"), "date": D(2026, 2, 3), "payer": "Dobavljač",
                      "cd": "DBIT", "text": "najam"})
    statement.append({"amount": Decimal("999.00"), "date": D(2026, 2, 4), "payer": "X",
                      "status": "PDNG", "text": invoices[0]["number"]})

    for n, inv in enumerate(invoices):
        sub = os.path.join(racuni, "2026", "03") if n % 4 == 0 else racuni
        with open(os.path.join(sub, "%s.xml" % inv["number"].replace("/", "_")), "w") as f:
            f.write(document(inv, seller))
    for cn in credit_notes:
        with open(os.path.join(racuni, "%s.xml" % cn["number"]), "w") as f:
            f.write(document(cn, seller, credit_doc=True))
    with open(os.path.join(racuni, "racun.pdf"), "wb") as f:
        f.write(b"%PDF-1.7\n%\xe2\xe3\n1 0 obj\n")
    with open(os.path.join(racuni, "potpis.xml"), "w") as f:
        f.write('<?xml version="1.0"?><ds:Signature xmlns:ds="http://www.w3.org/2000/09/xmldsig#"/>')
    half = len(statement) // 2
    with open(os.path.join(out_dir, "izvod-02.xml"), "w") as f:
        f.write(camt(statement[:half], 2))
    with open(os.path.join(out_dir, "izvod-08.xml"), "w") as f:
        f.write(camt(statement[half:], 8))

    lines = []
    for inv in invoices:
        net = inv["net"] - inv["credits"]
        vat = inv["vat"] - inv["credit_vat"]
        paid = inv.get("prepaid", Decimal(0)) + sum(a for a, d in inv["payments"] if d <= CUT_OFF)
        if inv["issue"] > PERIOD[1] or net + vat <= 0 or paid >= net + vat or inv["due"] > CUT_OFF:
            continue
        lines.append({"R2": inv["number"], "K2": inv["buyer"]["k2"], "K3": inv["buyer"]["k3"],
                      "R6": str(net), "R7": str(vat), "R9": str(paid)})
    total = lambda k: str(sum(Decimal(l[k]) for l in lines))
    r8 = sum(Decimal(l["R6"]) + Decimal(l["R7"]) for l in lines)
    expected = {"invoices": len(lines), "R6": total("R6"), "R7": total("R7"), "R8": str(r8),
                "R9": total("R9"), "R10": str(r8 - Decimal(total("R9"))), "lines": lines,
                "seller_oib": seller_oib, "na_dan": str(NA_DAN), "nisu_naplaceni_do": str(CUT_OFF),
                "unmatched": [{"date": str(u["date"]), "amount": str(u["amount"])}
                              for u in unmatched]}
    with open(os.path.join(out_dir, "expected.json"), "w") as f:
        json.dump(expected, f, indent=1, ensure_ascii=False)


if __name__ == "__main__":
    main()
