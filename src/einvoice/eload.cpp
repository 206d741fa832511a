/*
 * Loads a folder of e-invoices, with bank statements and payment sheets, into the catalogue's
 * datasets. LoadEInvoices checks the source, reads the payments, lists the folder with FilesUnder,
 * parses the files through ReadUblFiles on several threads, sorts the results by kind and hands
 * invoices and payments to Assemble. The assembled lines become rows of Racun, and SetHeader fills
 * the one-row tables around them. Problems gather as TEFinding values and pass through ToFinding
 * at the end. Core and catalogue are touched on the calling thread alone; the reading threads
 * share three atomics and write separate slots of one vector.
 */
#include "einvoice/eload.h"

#include <libxml/parser.h>

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QThread>
#include <atomic>
#include <thread>
#include <vector>

#include "einvoice/assemble.h"
#include "einvoice/camt.h"
#include "einvoice/money.h"
#include "einvoice/ubl.h"
#include "model/core.h"
#include "model/loadfindings.h"

namespace kavrel::einv {

namespace {

const QString kStep = QStringLiteral("E-invoice load");
const QString kSeparator = QStringLiteral("-------------");

// The business term goes into Field, and the Error flag picks one of two severities: true gives
// Error, false gives Warning.
Finding ToFinding(const TEFinding& e) {
  Finding f;
  f.Level = e.Error ? Severity::Error : Severity::Warning;
  f.Place = e.Place;
  f.Customer = e.Customer;
  f.Invoice = e.Invoice;
  f.Field = e.Term;
  f.Value = e.Value;
  f.Problem = e.Problem;
  f.Fix = e.Fix;
  return f;
}

// Runs before the source is checked, so a load that fails or is stopped does not leave the rows of
// an earlier one behind.
void ClearTables(TKavrelCore& core) { core.Catalogue.ForgetRows(); }

// One row of a one-field-per-line table.
void SetHeader(TKavrelCore& core, const char* table,
               std::initializer_list<std::pair<const char*, QString>> values) {
  // A table the catalogue does not have is passed over, and the load goes on without it.
  TEX_StringDataset* data = core.Catalogue.Dataset(QLatin1String(table));
  if (!data) return;
  // The row is added even when the values are all empty. LoadEInvoices calls this once a table,
  // after ClearTables, which keeps these tables at one row.
  data->AppendRow();
  for (const auto& [field, value] : values) {
    // A field the table lacks gives -1 and is skipped; an empty value is not written, so the cell
    // stays as AppendRow made it.
    const int at = data->Fields.IndexOfName(QLatin1String(field));
    if (at >= 0 && !value.isEmpty()) data->SetValueAt(at, value, false);
  }
}

// An invalid date becomes an empty string, which SetHeader then leaves unwritten.
QString Iso(const QDate& d) { return d.isValid() ? d.toString(Qt::ISODate) : QString(); }

}  // namespace

// Hidden files are listed too, while links to folders are not followed, so a link back to a parent
// cannot make the walk endless. Sorting makes the order independent of the file system; it
// compares characters, so "R10.xml" comes before "R2.xml".
QStringList FilesUnder(const QString& folder) {
  QStringList files;
  QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) files << it.next();
  files.sort();
  return files;
}

// Threads claim files from one counter instead of taking fixed shares, so a very large file holds
// up one thread while the others go on. The result for files[i] goes to reads[i] whichever thread
// reads it, which keeps the order. ReadUblFile therefore has to bear being run on several threads
// at once.
std::vector<TUblRead> ReadUblFiles(const QStringList& files,
                                   const std::function<bool(qsizetype)>& tick, bool* complete) {
  // Sized before a thread starts: the vector never grows, so threads can write different elements
  // without a lock.
  std::vector<TUblRead> reads(static_cast<size_t>(files.size()));
  // libxml2's global setup has to be finished before several threads start parsing.
  xmlInitParser();
  std::atomic<qsizetype> next{0};
  std::atomic<qsizetype> done{0};
  std::atomic<bool> halt{false};
  auto work = [&] {
    // next++ gives an index to exactly one thread. Once halt is set, a claimed index is dropped
    // and its element stays default-built.
    for (qsizetype i = next++; i < files.size() && !halt; i = next++) {
      reads[static_cast<size_t>(i)] = ReadUblFile(files[i]);
      ++done;
    }
  };
  // The calling thread makes up the missing one: 16 cores give min(16, 8) - 1 = 7 helpers, a
  // single core gives none.
  const int helpers = std::max(0, std::min(QThread::idealThreadCount(), 8) - 1);
  std::vector<std::thread> threads;
  for (int t = 0; t < helpers; ++t) threads.emplace_back(work);
  // The calling thread reads too, and between files keeps the window alive.
  bool stopped = false;
  for (qsizetype i = next++; i < files.size(); i = next++) {
    reads[static_cast<size_t>(i)] = ReadUblFile(files[i]);
    ++done;
    // The count includes the helpers' files, so it can jump by more than one between calls.
    if (!tick(done)) {
      stopped = true;
      halt = true;
      break;
    }
  }
  // No file is left to claim, but helpers may still be parsing theirs; tick goes on being called
  // so that the window answers and a stop is still heeded. Without helpers the loop above has read
  // everything.
  while (!stopped && done < files.size() && !threads.empty()) {
    if (!tick(done)) {
      stopped = true;
      halt = true;
      break;
    }
    QThread::msleep(5);
  }
  // Joined after a stop as well: the lambda refers to locals of this function, and a helper
  // finishes the file it is in before it sees halt.
  for (std::thread& t : threads) t.join();
  *complete = !stopped;
  return reads;
}

// Months are counted from zero for the division: May gives ((5 - 1) / 3) * 3 + 1 = 4, so the
// period starts on 1 April and ends a day before 1 July. Going back a day from the next quarter
// spares a table of month lengths.
void DefaultPeriod(const QDate& naDan, QDate* from, QDate* to) {
  const int quarterStart = ((naDan.month() - 1) / 3) * 3 + 1;
  *from = QDate(naDan.year(), quarterStart, 1);
  *to = from->addMonths(3).addDays(-1);
}

// Writes no row until payments, files and assembly have gone through, so an early return does not
// leave the tables half filled. A problem of a single e-invoice file or payment entry becomes a
// finding and the load goes on.
kavrel::StepResult LoadEInvoices(TKavrelCore& core, const TEInvoiceSource& source) {
  core.StepName = kStep;
  core.LoadFindings.clear();
  ClearTables(core);
  core.Catalogue.SetModeAll(kavrel::ConversionMode::ReadXml);
  // StopRequested may already be set on entry. The progress callback then ignores it for the whole
  // load, since a set flag cannot tell a new stop from the old one.
  const bool stopBefore = core.StopRequested;
  core.LogLine(kStep);
  if (!QFileInfo(source.Folder).isDir())
    return StepResult::Failed(QStringLiteral("Mapa e-računa ne postoji: %1")
                                  .arg(QDir::toNativeSeparators(source.Folder)));
  if (!source.NaDan.isValid() || !source.NisuNaplaceniDo.isValid())
    return StepResult::Failed(
        QStringLiteral("Za izvještaj iz e-računa upišite datume \"na dan\" i \"nisu naplaćeni "
                       "do\"."));
  TAssembleOptions options;
  options.NaDan = source.NaDan;
  options.NisuNaplaceniDo = source.NisuNaplaceniDo;
  options.DatumOd = source.DatumOd;
  options.DatumDo = source.DatumDo;
  // One missing end is enough to replace both, so a given start is not paired with an end from
  // another quarter.
  if (!options.DatumOd.isValid() || !options.DatumDo.isValid())
    DefaultPeriod(source.NaDan, &options.DatumOd, &options.DatumDo);
  // Made absolute because the files are listed from it and later shown relative to it.
  options.Root = QFileInfo(source.Folder).absoluteFilePath();

  // Payments first: a statement that cannot be read ends the load before the long part.
  std::vector<TPayment> payments;
  std::vector<TEFinding> paymentFindings;
  // Shared by statements and sheets. Credits join payments after the file has passed its checks,
  // so a failing file adds none.
  auto readPayments = [&](const QString& path, bool sheet) -> StepResult {
    const TStatementRead r = sheet ? ReadPaymentSheet(path) : ReadCamtFile(path);
    const QString shown = QDir::toNativeSeparators(path);
    if (!r.Error.isEmpty())
      return StepResult::Failed(
          r.ErrorLine > 0
              ? QStringLiteral("Izvod %1 se ne može pročitati (redak %2): %3")
                    .arg(shown)
                    .arg(r.ErrorLine)
                    .arg(r.Error)
              : QStringLiteral("Izvod %1 se ne može pročitati: %2").arg(shown, r.Error));
    if (!r.IsStatement)
      return StepResult::Failed(
          QStringLiteral("Datoteka %1 nije izvod banke camt.053 (korijenski element %2).")
              .arg(shown, r.Root));
    // A refused credit does not fail the load, but it is missing from payments, so the invoice it
    // paid can still appear as open; the finding sends the user to check it.
    for (const QString& why : r.Refused) {
      TEFinding f;
      f.Place = (sheet ? QStringLiteral("uplate %1") : QStringLiteral("izvod %1")).arg(shown);
      f.Term = QStringLiteral("uplata");
      f.Problem = why + QStringLiteral("; nije uračunata.");
      f.Fix = QStringLiteral("Provjerite stavku i upišite uplatu ručno ako plaća račun.");
      paymentFindings.push_back(std::move(f));
    }
    core.LogLine(QStringLiteral("%1: credits %2, debits %3, not booked %4, reversals %5")
                     .arg(shown)
                     .arg(r.Credits.size())
                     .arg(r.Debits)
                     .arg(r.NotBooked)
                     .arg(r.Reversals));
    payments.insert(payments.end(), r.Credits.begin(), r.Credits.end());
    return StepResult::Done();
  };
  for (const QString& s : source.Statements)
    if (StepResult r = readPayments(s, false); !r.IsDone()) return r;
  for (const QString& s : source.PaymentSheets)
    if (StepResult r = readPayments(s, true); !r.IsDone()) return r;

  const QStringList files = FilesUnder(options.Root);
  core.LogLine(QStringLiteral("files %1").arg(files.size()));
  bool complete = true;
  std::vector<TUblRead> reads = ReadUblFiles(
      files,
      [&](qsizetype done) {
        core.Progress(done, files.size());
        // Pending events may include the user's STOP, so the flag is read after they are handled.
        core.ProcessPending();
        return stopBefore || !core.StopRequested;
      },
      &complete);
  core.Progress(0, 0);
  // Invoices in the unread files would silently be missing from the report, so the partial result
  // is thrown away.
  if (!complete) {
    core.LogLine(QStringLiteral("STOP: the load ended early, the tables are empty"));
    return StepResult::Stopped(QStringLiteral("Učitavanje e-računa je prekinuto (STOP)."));
  }

  std::vector<TUblDocument> docs;
  std::vector<TEFinding> fileFindings;
  int notXml = 0, otherXml = 0;
  for (TUblRead& r : reads) {
    // Taken before the switch, since a document is moved out of r there.
    const QString shown = QDir::toNativeSeparators(QDir(options.Root).relativeFilePath(r.Doc.File));
    switch (r.Kind) {
      case TUblKind::Document:
        docs.push_back(std::move(r.Doc));
        break;
      // Other files may lie beside the invoices; they are counted for the log and give no finding.
      case TUblKind::NotXml:
        ++notXml;
        break;
      case TUblKind::OtherXml:
        ++otherXml;
        break;
      case TUblKind::Broken:
      // Whether such a file held an invoice cannot be known, so it is reported as an error while
      // the rest of the folder is still used.
      case TUblKind::Unreadable: {
        TEFinding f;
        f.Error = true;
        f.Place = r.ErrorLine > 0
                      ? QStringLiteral("datoteka %1, redak %2").arg(shown).arg(r.ErrorLine)
                      : QStringLiteral("datoteka %1").arg(shown);
        f.Term = QStringLiteral("XML");
        f.Problem = QStringLiteral(
                        "se ne može pročitati (%1); ako je to e-račun, nije u "
                        "izvještaju.")
                        .arg(r.Error);
        f.Fix = QStringLiteral("Zatražite ispravnu datoteku ili je uklonite iz mape.");
        fileFindings.push_back(std::move(f));
        break;
      }
    }
  }
  reads.clear();
  core.LogLine(QStringLiteral("e-invoices %1, other XML skipped %2, not XML skipped %3, "
                              "unreadable %4")
                   .arg(docs.size())
                   .arg(otherXml)
                   .arg(notXml)
                   .arg(fileFindings.size()));
  if (docs.empty())
    return StepResult::Failed(QStringLiteral("U mapi %1 nema e-računa (UBL 2.1 Invoice ili "
                                             "CreditNote).")
                                  .arg(QDir::toNativeSeparators(source.Folder)));

  TAssembled a = Assemble(docs, payments, options);
  if (!a.Sellers.isEmpty())
    return StepResult::Failed(QStringLiteral("E-računi u mapi su od više izdavatelja (%1); "
                                             "izvještaj je za jednog poreznog obveznika.")
                                  .arg(a.Sellers.join(QStringLiteral("; "))));
  core.LogLine(QStringLiteral("invoices %1, credit notes %2, corrections %3")
                   .arg(a.Invoices)
                   .arg(a.CreditNotes)
                   .arg(a.Corrections));
  core.LogLine(QStringLiteral("payments %1: matched %2 (split %3), unmatched %4, ambiguous %5, "
                              "after NisuNaplaceniDo %6")
                   .arg(a.Payments)
                   .arg(a.Matched)
                   .arg(a.Split)
                   .arg(a.Unmatched)
                   .arg(a.Ambiguous)
                   .arg(a.Late));
  core.LogLine(QStringLiteral("in the report %1; left out: paid %2, credited %3, not yet due %4, "
                              "issued after the period %5")
                   .arg(a.Left)
                   .arg(a.Paid)
                   .arg(a.Credited)
                   .arg(a.NotDue)
                   .arg(a.AfterPeriod));

  TEX_StringDataset* racun = core.Catalogue.Dataset(QStringLiteral("Racun"));
  const TCurrentTable current(core, core.Catalogue.IndexOf(QStringLiteral("Racun")));
  const auto field = [&](const char* name) {
    return racun->Fields.IndexOfName(QLatin1String(name));
  };
  // Looked up by name once; the loop below writes by index.
  const int k2 = field("K2"), k3 = field("K3"), k4 = field("K4"), r2 = field("R2"),
            r3 = field("R3"), r4 = field("R4"), r5 = field("R5"), r6 = field("R6"),
            r7 = field("R7"), r9 = field("R9");
  for (const TReportLine& l : a.Lines) {
    racun->AppendRow();
    racun->SetValueAt(k2, QString::number(l.K2), false);
    racun->SetValueAt(k3, l.K3, false);
    racun->SetValueAt(k4, l.K4, false);
    racun->SetValueAt(r2, l.R2, false);
    racun->SetValueAt(r3, Iso(l.R3), false);
    racun->SetValueAt(r4, Iso(l.R4), false);
    // The days of delay as the calculation counts them again; written so the load has no
    // empty whole number to complain about.
    racun->SetValueAt(
        r5, l.R4.isValid() ? QString::number(l.R4.daysTo(source.NisuNaplaceniDo)) : QString(),
        false);
    // CentsText writes a point and no grouping whatever the user's locale: 123450 becomes
    // "1234.50".
    racun->SetValueAt(r6, CentsText(l.R6), false);
    racun->SetValueAt(r7, CentsText(l.R7), false);
    racun->SetValueAt(r9, CentsText(l.R9), false);
  }
  SetHeader(core, "Zaglavlje",
            {{"NaDan", Iso(source.NaDan)}, {"NisuNaplaceniDo", Iso(source.NisuNaplaceniDo)}});
  SetHeader(core, "Razdoblje",
            {{"DatumOd", Iso(options.DatumOd)}, {"DatumDo", Iso(options.DatumDo)}});
  SetHeader(core, "PorezniObveznik",
            {{"OIB", a.Seller.Oib}, {"Naziv", a.Seller.Name}, {"Email", a.Seller.Email}});
  SetHeader(core, "Adresa",
            {{"Mjesto", a.Seller.City}, {"Ulica", a.Seller.Street}, {"Broj", a.Seller.Number}});
  SetHeader(core, "IzvjesceSastavio",
            {{"Ime", source.Ime},
             {"Prezime", source.Prezime},
             {"Telefon", source.Telefon},
             {"Fax", source.Fax},
             {"Email", source.Email}});
  // With one name empty the join leaves a blank at one end, which trimmed() removes; with both
  // empty SetHeader writes nothing.
  SetHeader(
      core, "Metapodaci",
      {{"Autor", QStringList({source.Ime, source.Prezime}).join(QLatin1Char(' ')).trimmed()}});
  // The totals are the calculation's; the amounts of the OPZ form (III.2., III.3.) are not in
  // the invoices and stay 0 until the user enters them.
  // The form's totals are the calculation's; given here, the check would compare them with
  // the invoices' sums as it does a file's. The OPZ amounts are not in the invoices.
  SetHeader(core, "Tijelo",
            {{"OPZUkupanIznosRacunaSPdv", QStringLiteral("0.00")},
             {"OPZUkupanIznosPdv", QStringLiteral("0.00")}});

  // Files come first, then the assembly's findings, then refused payments. They have to be in
  // place before CollectLoadFindings, which works from the catalogue.
  kavrel::Findings& about = core.Catalogue.FileFindings;
  for (const TEFinding& f : fileFindings) about.push_back(ToFinding(f));
  for (const TEFinding& f : a.Findings) about.push_back(ToFinding(f));
  for (const TEFinding& f : paymentFindings) about.push_back(ToFinding(f));
  CollectLoadFindings(core.Catalogue, core.LoadFindings);
  core.LogLine(kSeparator);
  return StepResult::Done();
}

}  // namespace kavrel::einv
