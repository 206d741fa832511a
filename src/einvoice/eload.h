// "E-invoice load": a folder of issued e-invoices (UBL 2.1, nested folders too) and the bank
// statements (camt.053) or payment sheets of the period into the catalogue's datasets, as a
// workbook load fills them; the road takes it from there (database, calculation, check).
//
// The files are parsed on every core at once, each into plain values (no core, no dataset
// is touched off the calling thread); the calling thread pumps events, shows progress and
// heeds STOP between files. What a file or a payment lacks is a finding naming the file and
// the business term (core.Catalogue.FileFindings, also in core.LoadFindings); a folder without
// e-invoices, a statement that cannot be read or invoices of several sellers fail the load.
#pragma once

#include <QDate>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

#include "einvoice/ubl.h"
#include "util/step_result.h"

class TKavrelCore;

namespace kavrel::einv {

struct TEInvoiceSource {
  QString Folder;
  QStringList Statements;     // camt.053 files
  QStringList PaymentSheets;  // number;date;amount text files
  QDate NaDan, NisuNaplaceniDo;
  QDate DatumOd, DatumDo;  // invalid: the quarter that ends with NaDan
  // Who compiled the report.
  QString Ime, Prezime, Telefon, Fax, Email;
};

// The period a report on NaDan covers when none is given: its calendar quarter.
void DefaultPeriod(const QDate& naDan, QDate* from, QDate* to);

// Every file under folder (subfolders too), sorted.
QStringList FilesUnder(const QString& folder);
// Reads files on every core, in their order. tick is called on the calling thread after each
// file it read itself, with the number read so far; false from it ends the reading (what was
// not read is left empty) and the result is then incomplete: *complete false.
std::vector<TUblRead> ReadUblFiles(const QStringList& files,
                                   const std::function<bool(qsizetype)>& tick, bool* complete);

kavrel::StepResult LoadEInvoices(TKavrelCore& core, const TEInvoiceSource& source);

}  // namespace kavrel::einv
