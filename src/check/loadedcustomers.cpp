// What the form would lose without a word from the report as loaded: a customer of an XML
// file (or of the workbook's customer sheet) without a single invoice line (the calculation
// makes the form's customers from the invoice lines), an invoice line's empty amount (the
// calculation counts it as 0).
#include <QHash>
#include <QSet>
#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <optional>

#include "check/check.h"
#include "model/catalogue.h"
#include "model/loadfindings.h"
#include "util/amount.h"
#include "util/captions.h"
#include "util/fw_utils.h"

namespace kavrel {
namespace {

// A cell without the control characters and blanks around it (TrimControl, then
// trimmed()), as a view: these loops go over every invoice line of the report.
QStringView CellView(const TEX_StringDataset& data, int field, int row) {
  if (field < 0) return {};
  QStringView v = data.Columns[field].view(row);
  while (!v.isEmpty() && v.front().unicode() <= 32) v = v.sliced(1);
  while (!v.isEmpty() && v.back().unicode() <= 32) v.chop(1);
  return v.trimmed();
}
QString Cell(const TEX_StringDataset& data, int field, int row) {
  return CellView(data, field, row).toString();
}

// The calculation's customer: kind and tax number as text, exactly.
QString CustomerKey(const TEX_StringDataset& data, int k2, int k3, int row) {
  const QStringView kind = CellView(data, k2, row), taxNumber = CellView(data, k3, row);
  QString key;
  key.reserve(kind.size() + 1 + taxNumber.size());
  key.append(kind).append(QLatin1Char('\n')).append(taxNumber);
  return key;
}

// A total as loaded, in cents; empty when it was left empty or is no number (which the
// load has named).
std::optional<long long> LoadedCents(const TEX_StringDataset& data, int field, int row) {
  const QStringView v = CellView(data, field, row);
  if (v.isEmpty()) return std::nullopt;
  return SqlAmountCents(v);
}

QString Money(long long cents) {
  return CentsText(cents, UtilsInfo().LocalFormat.DecimalSeparator);
}

// Of totals as loaded and as calculated (in the same order), the finding for the first
// that differs (*first: its index), naming the others; nothing when all agree or were left
// empty.
std::optional<Finding> TotalsFinding(const std::array<std::optional<long long>, 5>& loaded,
                                     const std::array<std::optional<qint64>, 5>& calculated,
                                     const QString& entry, const QStringList& fields,
                                     const QString& sumOf, int* first) {
  std::vector<int> differ;
  for (int i = 0; i < 5; ++i)
    if (loaded[i] && *loaded[i] != calculated[i].value_or(0)) differ.push_back(i);
  if (differ.empty()) return std::nullopt;
  *first = differ.front();
  Finding f;
  f.Level = Severity::Warning;
  f.Field = FieldCaption(entry, fields[*first]);
  f.Value = Money(*loaded[*first]);
  f.Problem = QStringLiteral("razlikuje se od zbroja %1 (%2).")
                  .arg(sumOf, Money(calculated[*first].value_or(0)));
  if (differ.size() > 1) {
    QStringList others;
    for (size_t i = 1; i < differ.size(); ++i) others << FieldCaption(entry, fields[differ[i]]);
    f.Problem += QStringLiteral(" Razlikuje se i: %1.").arg(others.join(QStringLiteral(", ")));
  }
  f.Fix = QStringLiteral(
      "U obrazac ide zbroj računa. Provjerite nedostaje li koji račun ili je koji iznos "
      "pogrešan.");
  return f;
}

}  // namespace

Findings CheckLoadedTotals(const TCatalogue& cat, const TCheckData& calculated) {
  Findings out;
  // A customer's totals: those of every loaded row of it (a customer may be listed twice;
  // the calculation makes one of it) added up, matched by kind and tax number as the
  // calculation keys customers.
  const QStringList customerFields = {QStringLiteral("K5"), QStringLiteral("K6"),
                                      QStringLiteral("K7"), QStringLiteral("K8"),
                                      QStringLiteral("K9")};
  // Only totals an XML file gives: a workbook's are typed by hand or left from the report it
  // was made of, and would differ whenever an invoice is changed.
  const auto fromXml = [](const TEX_StringDataset* d) { return d && d->SourceSheet.isEmpty(); };
  if (const TEX_StringDataset* customers = cat.Dataset(QStringLiteral("Kupac"));
      fromXml(customers)) {
    const int k2 = customers->Fields.IndexOfName(QStringLiteral("K2"));
    const int k3 = customers->Fields.IndexOfName(QStringLiteral("K3"));
    int fields[5];
    for (int i = 0; i < 5; ++i) fields[i] = customers->Fields.IndexOfName(customerFields[i]);
    struct TLoaded {
      int Row = -1;
      std::array<std::optional<long long>, 5> Cents{};
    };
    QHash<QString, TLoaded> loaded;
    if (k3 >= 0)
      for (int row = 0; row < customers->RecordCount; ++row) {
        TLoaded& l = loaded[CustomerKey(*customers, k2, k3, row)];
        if (l.Row < 0) l.Row = row;
        for (int i = 0; i < 5; ++i)
          if (const auto cents =
                  fields[i] < 0 ? std::nullopt : LoadedCents(*customers, fields[i], row))
            if (qint64 sum = 0; AddCents(l.Cents[i].value_or(0), *cents, &sum)) l.Cents[i] = sum;
      }
    for (const TCheckCustomer& c : calculated.Customers) {
      const auto it = loaded.constFind((c.K2 ? QString::number(*c.K2) : QString()) +
                                       QLatin1Char('\n') + c.K3.trimmed());
      if (it == loaded.constEnd()) continue;
      int first = 0;
      std::optional<Finding> f =
          TotalsFinding(it->Cents, c.Totals, QStringLiteral("Kupac"), customerFields,
                        QStringLiteral("računa kupca"), &first);
      if (!f) continue;
      TValueIssue at;
      at.Row = it->Row;
      at.Field = fields[first];
      f->Place = IssuePlace(*customers, at);
      f->Customer = c.K4.trimmed().isEmpty()
                        ? QStringLiteral("kupac bez naziva, porezni broj %1").arg(c.K3.trimmed())
                        : QStringLiteral("kupac %1, %2").arg(c.K1).arg(c.K4.trimmed());
      f->CustomerTaxNumber = c.K3.trimmed();
      f->CustomerName = c.K4.trimmed();
      out.push_back(std::move(*f));
    }
  }
  // The form's totals.
  const QStringList formFields = {QStringLiteral("UkupanIznosRacunaObrasca"),
                                  QStringLiteral("UkupanIznosPdvObrasca"),
                                  QStringLiteral("UkupanIznosRacunaSPdvObrasca"),
                                  QStringLiteral("UkupniPlaceniIznosRacunaObrasca"),
                                  QStringLiteral("NeplaceniIznosRacunaObrasca")};
  const TEX_StringDataset* form = cat.Dataset(QStringLiteral("Tijelo"));
  if (fromXml(form) && form->RecordCount > 0) {
    std::array<std::optional<long long>, 5> cents{};
    int fields[5];
    for (int i = 0; i < 5; ++i) {
      fields[i] = form->Fields.IndexOfName(formFields[i]);
      if (fields[i] >= 0) cents[i] = LoadedCents(*form, fields[i], 0);
    }
    int first = 0;
    if (std::optional<Finding> f =
            TotalsFinding(cents, calculated.Header.Totals, QStringLiteral("Tijelo"), formFields,
                          QStringLiteral("svih računa obrasca"), &first)) {
      TValueIssue at;
      at.Row = 0;
      at.Field = fields[first];
      f->Place = IssuePlace(*form, at);
      out.push_back(std::move(*f));
    }
  }
  return out;
}

Findings CheckLoadedCustomers(const TCatalogue& cat) {
  Findings out;
  const TEX_StringDataset* customers = cat.Dataset(QStringLiteral("Kupac"));
  const TEX_StringDataset* lines = cat.Dataset(QStringLiteral("Racun"));
  if (!customers || !lines) return out;
  auto field = [](const TEX_StringDataset& d, const char* name) {
    return d.Fields.IndexOfName(QLatin1String(name));
  };
  const int lk2 = field(*lines, "K2"), lk3 = field(*lines, "K3");
  const int k2 = field(*customers, "K2"), k3 = field(*customers, "K3"),
            k4 = field(*customers, "K4");
  if (lk2 < 0 || lk3 < 0 || k3 < 0) return out;

  QSet<QString> withLines;
  for (int row = 0; row < lines->RecordCount; ++row)
    withLines.insert(CustomerKey(*lines, lk2, lk3, row));
  for (int row = 0; row < customers->RecordCount; ++row) {
    const QString taxNumber = Cell(*customers, k3, row), name = Cell(*customers, k4, row);
    if (taxNumber.isEmpty() && name.isEmpty()) continue;  // an empty row says nothing
    if (withLines.contains(CustomerKey(*customers, k2, k3, row))) continue;
    Finding f;
    f.Level = Severity::Warning;
    TValueIssue at;
    at.Row = row;
    at.Field = -1;
    f.Place = IssuePlace(*customers, at);
    QStringList who;
    for (const QString& s : {taxNumber, name})
      if (!s.isEmpty()) who << s;
    f.Customer = QStringLiteral("kupac ") + who.join(QStringLiteral(", "));
    f.CustomerTaxNumber = taxNumber;
    f.CustomerName = name;
    f.Field = FieldCaption(QStringLiteral("Kupac"), QStringLiteral("Racuni"));
    f.Problem = QStringLiteral("kupac nema nijedan račun, pa nije u obrascu.");
    f.Fix = QStringLiteral("Upišite njegove neplaćene račune ili ga uklonite iz izvještaja.");
    out.push_back(std::move(f));
  }
  return out;
}

Findings CheckLoadedAmounts(const TCatalogue& cat) {
  Findings out;
  const TEX_StringDataset* lines = cat.Dataset(QStringLiteral("Racun"));
  if (!lines) return out;
  struct TAmount {
    const char* Name;
    Severity Level;
    const char* Problem;
    const char* Fix;
  };
  const TAmount amounts[] = {
      {"R6", Severity::Error, "nije upisan, pa bi račun u obrascu imao iznos 0.",
       "Upišite iznos računa."},
      {"R7", Severity::Warning, "nije upisan, pa se računa kao 0.",
       "Upišite iznos PDV-a, ili 0 ako ga račun nema."},
  };
  int fields[std::size(amounts)];
  for (size_t i = 0; i < std::size(amounts); ++i)
    fields[i] = lines->Fields.IndexOfName(QLatin1String(amounts[i].Name));
  for (int row = 0; row < lines->RecordCount; ++row) {
    for (size_t i = 0; i < std::size(amounts); ++i) {
      const TAmount& a = amounts[i];
      const int field = fields[i];
      if (field < 0 || !CellView(*lines, field, row).isEmpty()) continue;
      // A value the load refused is empty too, and so is every value of a column the
      // workbook lacks: the load has named them.
      if (std::any_of(lines->Issues.begin(), lines->Issues.end(), [&](const TValueIssue& i) {
            return i.Field == field && (i.Row == row || i.Kind == TIssueKind::MissingColumn);
          }))
        continue;
      TValueIssue at;
      at.Row = row;
      at.Field = field;
      Finding f = FindingOf(*lines, at);
      f.Level = a.Level;
      f.Value.clear();
      f.Problem = QString::fromUtf8(a.Problem);
      f.Fix = QString::fromUtf8(a.Fix);
      out.push_back(std::move(f));
    }
  }
  return out;
}

Findings CheckLoadedTaxNumbers(const TCatalogue& cat) {
  Findings out;
  // A workbook's line carries its customer's kind and tax number; an XML invoice takes them
  // from its customer, whose empty fields the rules name.
  const TEX_StringDataset* lines = cat.Dataset(QStringLiteral("Racun"));
  if (!lines || lines->SourceSheet.isEmpty()) return out;
  struct TColumn {
    const char* Name;
    const char* Problem;
    const char* Fix;
  };
  const TColumn columns[] = {
      {"K2", "nije upisana",
       "Upišite 1 (OIB), 2 (PDV identifikacijski broj) ili 3 (ostali porezni brojevi)"},
      {"K3", "nije upisan", "Upišite porezni broj kupca"},
  };
  constexpr int kShown = 10;
  for (const TColumn& c : columns) {
    const int field = lines->Fields.IndexOfName(QLatin1String(c.Name));
    if (field < 0) continue;
    // A column the workbook lacks, or a value the load refused: the load has named it.
    std::vector<int> rows;
    bool columnMissing = false;
    for (const TValueIssue& i : lines->Issues)
      if (i.Field == field && i.Kind == TIssueKind::MissingColumn) columnMissing = true;
    if (columnMissing) continue;
    for (int row = 0; row < lines->RecordCount; ++row) {
      if (!CellView(*lines, field, row).isEmpty()) continue;
      if (std::any_of(lines->Issues.begin(), lines->Issues.end(),
                      [&](const TValueIssue& i) { return i.Field == field && i.Row == row; }))
        continue;
      rows.push_back(row);
    }
    if (rows.empty()) continue;
    TValueIssue at;
    at.Row = rows.front();
    at.Field = field;
    Finding f = FindingOf(*lines, at);
    f.Level = Severity::Error;
    f.Value.clear();
    f.Problem = QString::fromUtf8(c.Problem) + QLatin1Char('.');
    f.Fix = QString::fromUtf8(c.Fix) + QLatin1Char('.');
    if (rows.size() > 1) {
      // One finding for all of them, with the rows the user looks for.
      QStringList shown;
      for (size_t i = 0; i < rows.size() && i < kShown; ++i) {
        at.Row = rows[i];
        shown << IssuePlace(*lines, at).section(QLatin1Char(' '), -1);
      }
      f.Place =
          QStringLiteral("%1, redovi %2").arg(lines->SourceSheet, shown.join(QStringLiteral(", ")));
      if (rows.size() > kShown) f.Place += QStringLiteral(" i još %1").arg(rows.size() - kShown);
      f.Customer.clear();
      f.CustomerTaxNumber.clear();
      f.CustomerName.clear();
      f.Invoice.clear();
      f.Problem =
          QString::fromUtf8(c.Problem) + QStringLiteral(" u %1 redaka računa.").arg(rows.size());
      f.Fix = QString::fromUtf8(c.Fix) +
              QStringLiteral(" u svaki redak računa; ako su ćelije kupca spojene, razdvojite ih.");
    }
    out.push_back(std::move(f));
  }
  return out;
}

}  // namespace kavrel
