// What the workbook steps' tests share: the sample report through the XML road, and the
// summary it gives.
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "calc/calc.h"
#include "calc/summary.h"
#include "model/core.h"
#include "model/dbwrite.h"
#include "xml/xmlreader.h"

// The XML road the program already has: load, DB write, calculation, summary.
inline void LoadSampleThroughXml(TKavrelCore& core) {
  LoadXmlReport(core, core.SampleXml(), nullptr);
  WriteProjectDatabase(core);
  CalculateReport(core);
  FillSummaryFromTable(core);
}

inline std::optional<double> SummaryValue(const TKavrelCore& core, const QString& name) {
  for (const TSummaryRow& r : core.Summary.Rows)
    if (r.Naziv == name) return r.Vrijednost;
  return std::nullopt;
}

inline std::vector<std::pair<QString, std::optional<double>>> SummaryOf(const TKavrelCore& core) {
  std::vector<std::pair<QString, std::optional<double>>> rows;
  for (const TSummaryRow& r : core.Summary.Rows) rows.emplace_back(r.Naziv, r.Vrijednost);
  return rows;
}
