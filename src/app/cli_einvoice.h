// The command line's options for a report from e-invoices (`report --e-racuni DIR ...`),
// kept apart from the other commands' options.
#pragma once

#include <QStringList>

#include "einvoice/eload.h"

namespace kavrel {

// Takes the option at args[i] (and its values) into source when it is one of the e-invoice
// options; false and *why empty when it is none, false and *why set when its value is
// missing or wrong.
bool TakeEInvoiceOption(const QStringList& args, int& i, einv::TEInvoiceSource& source,
                        QString* why);
// What a source taken from options still lacks (the folder, the dates), or empty.
QString EInvoiceUsageProblem(const einv::TEInvoiceSource& source);
// The compiler's name and contact from the settings file (SastavioIme, SastavioPrezime,
// SastavioTelefon, SastavioFax, SastavioEmail) where the options gave none.
void FillCompilerFromSettings(const QString& settingsFile, einv::TEInvoiceSource& source);
// The usage lines of these options.
extern const char* const kEInvoiceUsage;

}  // namespace kavrel
