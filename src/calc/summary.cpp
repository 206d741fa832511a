#include "calc/summary.h"

#include <QSqlRecord>
#include <cmath>
#include <exception>
#include <optional>

#include "db/fw_db.h"
#include "model/core.h"
#include "util/fw_utils.h"

namespace {

// Number texts are read under SqlFormat; whatever way a fill ends, LocalFormat is current
// again afterwards (a fill that fails half-way must not leave the whole program reading
// and showing numbers in SQL notation) and the window is told that the buffer changed.
class TFillScope {
 public:
  explicit TFillScope(TKavrelCore& core) : core_(core) {
    ApplyFormat(UtilsInfo().SqlFormat);
    core_.Summary.Reopen();
  }
  ~TFillScope() {
    ApplyFormat(UtilsInfo().LocalFormat);
    try {
      core_.SummaryChanged();
    } catch (...) {
    }
  }
  TFillScope(const TFillScope&) = delete;
  TFillScope& operator=(const TFillScope&) = delete;

 private:
  TKavrelCore& core_;
};

TEX_StringDataset* TijeloDataset(const TKavrelCore& core) {
  TXInfo entry;
  core.Catalogue.FindTable(QStringLiteral("Tijelo"), entry);
  return entry.Data;
}

std::optional<double> FiniteNumber(const QVariant& v) {
  if (v.isNull()) return std::nullopt;
  bool ok = false;
  const double d = v.toDouble(&ok);
  if (!ok || !std::isfinite(d)) return std::nullopt;
  return d;
}

}  // namespace

void DefineSummaryFields(TSummaryBuffer& buf) { buf.Define(); }

void FillSummaryFromDataset(TKavrelCore& core) {
  TFillScope scope(core);
  TEX_StringDataset* ds = TijeloDataset(core);
  if (!ds) return;
  ds->First();
  for (const auto& field : ds->Fields) {
    std::optional<double> value;
    try {
      const QString text = ds->GetValue(field->Name).trimmed();
      double d = 0.0;
      // Empty stays empty; text that is no number (or "nan", "inf") gives an empty value.
      if (!text.isEmpty() && TryTextToFloat(text, d) && std::isfinite(d)) value = d;
    } catch (const std::exception&) {
      // No row: the label alone.
    }
    core.Summary.Append(field->Name, value);
  }
}

kavrel::StepResult FillSummaryFromTable(TKavrelCore& core) {
  TFW_Framework& fw = core.Fw;
  TFillScope scope(core);
  TEX_StringDataset* ds = TijeloDataset(core);
  {
    TFW_Query q(fw.Connection);
    QString err;
    if (!q.Open(QStringLiteral("select * from tijelo"), &err)) {
      // OpenSql's message box; then the fill ends with the rows it has.
      fw.ShowError(DbErrorText(err));
      return kavrel::StepResult::Failed(
          QStringLiteral("Ukupni iznosi obrasca ne mogu se pročitati iz baze podataka."));
    }
    const QSqlRecord rec = q.Record();
    if (ds) {
      for (const auto& field : ds->Fields) {
        double value = 0.0;
        const int column = rec.indexOf(field->ColumnName);
        if (!q.Eof() && column >= 0) value = FiniteNumber(q.Value(column)).value_or(0.0);
        core.Summary.Append(field->Name, value);
      }
    }
  }
  // What is filed: lines of one invoice number count once, as the merged invoice.
  core.Summary.Append(QStringLiteral("Ukupno računa:"),
                      SelectInteger(fw, QStringLiteral("select count(*) as NN from racun_copy")),
                      true);
  core.Summary.Append(QStringLiteral("Ukupno kupaca:"),
                      SelectInteger(fw, QStringLiteral("select count(*) as NN from kupac")), true);
  return kavrel::StepResult::Done();
}
