#include "calc/summary.h"

#include <QSqlRecord>
#include <cmath>
#include <exception>
#include <optional>

#include "db/fw_db.h"
#include "db/fw_engine.h"
#include "model/core.h"
#include "model/exactnumerics.h"
#include "util/amount.h"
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

// A database amount in whole cents: NULL and anything that is no amount are empty. The
// table is read with kavrel::ExactNumerics: a double would round 16 digits and more.
std::optional<qint64> AmountCents(const QVariant& v) {
  if (v.isNull() || !v.isValid()) return std::nullopt;
  return kavrel::CentsOfText(v.toString().trimmed());
}

const QString kNoTotals =
    QStringLiteral("Ukupni iznosi obrasca ne mogu se pročitati iz baze podataka.");

}  // namespace

void DefineSummaryFields(TSummaryBuffer& buf) { buf.Define(); }

void FillSummaryFromDataset(TKavrelCore& core) {
  TFillScope scope(core);
  TEX_StringDataset* ds = TijeloDataset(core);
  if (!ds) return;
  ds->First();
  for (const auto& field : ds->Fields) {
    std::optional<qint64> value;
    try {
      // Empty stays empty; text that is no amount gives an empty value. The loaded value is
      // in SQL notation.
      value = kavrel::SqlAmountCents(ds->GetValue(field->Name).trimmed());
    } catch (const std::exception&) {
      // No row: the label alone.
    }
    core.Summary.AppendCents(field->Name, value);
  }
}

kavrel::StepResult FillSummaryFromTable(TKavrelCore& core) {
  TFW_Framework& fw = core.Fw;
  TFillScope scope(core);
  TEX_StringDataset* ds = TijeloDataset(core);
  {
    QString err;
    // Connected first: the driver's precision applies to the queries made afterwards.
    if (!fw.Connection.Connected() && !fw.Connection.Connect(&err)) {
      fw.LogError(DbErrorText(err));
      return kavrel::StepResult::Failed(kNoTotals + kavrel::CauseInCroatian(DbErrorText(err)));
    }
    kavrel::ExactNumerics exact(fw.Connection);
    TFW_Query q(fw.Connection);
    if (!q.Open(QStringLiteral("select * from tijelo"), &err)) {
      fw.LogError(DbErrorText(err));
      return kavrel::StepResult::Failed(kNoTotals + kavrel::CauseInCroatian(DbErrorText(err)));
    }
    const QSqlRecord rec = q.Record();
    if (ds) {
      for (const auto& field : ds->Fields) {
        qint64 value = 0;
        const int column = rec.indexOf(field->ColumnName);
        if (!q.Eof() && column >= 0) value = AmountCents(q.Value(column)).value_or(0);
        core.Summary.AppendCents(field->Name, value);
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
