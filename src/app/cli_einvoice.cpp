/*
 * Collects the options of the report from e-invoices into one TEInvoiceSource. The argument loop
 * in cli.cpp offers each argument to TakeEInvoiceOption, which hands it to a helper for a value, a
 * date or a file list; the helpers share the index i and leave it on the last argument they used,
 * so the loop's own increment lands on the next option. EInvoiceUsageProblem judges the set after
 * the loop, so options may come in any order. FillCompilerFromSettings runs last and fills only
 * what the command line left empty.
 */
#include "app/cli_einvoice.h"

#include "einvoice/money.h"
#include "util/settings_file.h"

namespace kavrel {

const char* const kEInvoiceUsage =
    R"(  kavrel report --e-racuni DIR --na-dan DATE --nisu-naplaceni-do DATE
               [--izvodi FILE...] [--uplate FILE...] [--od DATE --do DATE]
               [--sastavio-ime NAME] [--sastavio-prezime NAME] [--sastavio-telefon T]
               [--sastavio-email E] [-o OUT.xml] [--pdf OUT.pdf] [--force]
                                           the report from the issued e-invoices (UBL 2.1,
                                           also in subfolders) and the payments of the bank
                                           statements (camt.053) or of payment sheets (number;
                                           date;amount); the period defaults to NaDan's
                                           quarter, the compiler to the settings file
  kavrel check --e-racuni DIR ...          the same, nothing written
)";

namespace {

bool TakeValue(const QStringList& args, int& i, QString* value, QString* why) {
  // A following "--" option is not taken as the value, so "--e-racuni --na-dan" reports a missing
  // value instead of naming a folder "--na-dan".
  if (i + 1 >= args.size() || args[i + 1].trimmed().isEmpty() ||
      args[i + 1].startsWith(QLatin1String("--"))) {
    *why = args[i] + QStringLiteral(" needs a value");
    return false;
  }
  // An option given twice is a slip in a script, not "the last one wins".
  if (!value->isEmpty()) {
    *why = args[i] + QStringLiteral(" given twice");
    return false;
  }
  *value = args[++i];
  return true;
}

bool TakeDate(const QStringList& args, int& i, QDate* date, QString* why) {
  QString text;
  // The repeat is tested here because TakeValue sees only the fresh local text, which is always
  // empty; a valid date is the mark of an option already given.
  if (date->isValid()) {
    *why = args[i] + QStringLiteral(" given twice");
    return false;
  }
  if (!TakeValue(args, i, &text, why)) return false;
  *date = einv::ParseTypedDate(text);
  // TakeValue has moved i onto the value, so the option's name is at i - 1.
  if (!date->isValid()) {
    *why = args[i - 1] + QStringLiteral(" needs a date (2024-03-31 or 31.3.2024): ") + text;
    return false;
  }
  return true;
}

// Every value up to the next option.
bool TakeFiles(const QStringList& args, int& i, QStringList* files, QString* why) {
  // With "--izvodi a.xml b.xml -o out.xml" the loop takes two files and stops before "-o". A
  // repeated option adds to the list rather than being refused.
  const int start = i;
  while (i + 1 < args.size() && !args[i + 1].startsWith(QLatin1String("-"))) *files << args[++i];
  if (i == start) {
    *why = args[start] + QStringLiteral(" needs at least one file");
    return false;
  }
  return true;
}

}  // namespace

bool TakeEInvoiceOption(const QStringList& args, int& i, einv::TEInvoiceSource& s, QString* why) {
  // False with an empty reason means the option is not one of these; false with a reason means it
  // is, but misused. A reason left from before would blur the two.
  why->clear();
  const QString& a = args[i];
  if (a == QLatin1String("--e-racuni")) return TakeValue(args, i, &s.Folder, why);
  if (a == QLatin1String("--izvodi")) return TakeFiles(args, i, &s.Statements, why);
  if (a == QLatin1String("--uplate")) return TakeFiles(args, i, &s.PaymentSheets, why);
  if (a == QLatin1String("--na-dan")) return TakeDate(args, i, &s.NaDan, why);
  if (a == QLatin1String("--nisu-naplaceni-do")) return TakeDate(args, i, &s.NisuNaplaceniDo, why);
  if (a == QLatin1String("--od")) return TakeDate(args, i, &s.DatumOd, why);
  if (a == QLatin1String("--do")) return TakeDate(args, i, &s.DatumDo, why);
  if (a == QLatin1String("--sastavio-ime")) return TakeValue(args, i, &s.Ime, why);
  if (a == QLatin1String("--sastavio-prezime")) return TakeValue(args, i, &s.Prezime, why);
  if (a == QLatin1String("--sastavio-telefon")) return TakeValue(args, i, &s.Telefon, why);
  if (a == QLatin1String("--sastavio-email")) return TakeValue(args, i, &s.Email, why);
  return false;
}

QString EInvoiceUsageProblem(const einv::TEInvoiceSource& s) {
  if (s.Folder.isEmpty()) return QStringLiteral("--e-racuni DIR is needed");
  if (!s.NaDan.isValid()) return QStringLiteral("--na-dan DATE is needed");
  if (!s.NisuNaplaceniDo.isValid()) return QStringLiteral("--nisu-naplaceni-do DATE is needed");
  // Both absent is accepted, one alone is not.
  if (s.DatumOd.isValid() != s.DatumDo.isValid())
    return QStringLiteral("--od and --do go together");
  // Equal dates pass, giving a period of one day.
  if (s.DatumOd.isValid() && s.DatumOd > s.DatumDo) return QStringLiteral("--od is after --do");
  return QString();
}

void FillCompilerFromSettings(const QString& settingsFile, einv::TEInvoiceSource& s) {
  SettingsFile settings;
  if (!settings.Read(settingsFile)) return;
  const std::pair<const char*, QString*> keys[] = {{"SastavioIme", &s.Ime},
                                                   {"SastavioPrezime", &s.Prezime},
                                                   {"SastavioTelefon", &s.Telefon},
                                                   {"SastavioFax", &s.Fax},
                                                   {"SastavioEmail", &s.Email}};
  // No option above sets Fax, so its value comes from the settings.
  for (const auto& [key, target] : keys)
    if (target->isEmpty()) *target = settings.Value(key);
}

}  // namespace kavrel
