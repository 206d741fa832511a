#include "model/core.h"

TKavrelCore::TKavrelCore(TFW_Framework& fw, IPrompts& prompts)
    : Fw(fw), Prompts(prompts), Pump([this] { Prompts.ProcessEvents(); }) {
  Fw.SetPrompts(&Prompts);
  for (int i = 0; i < Catalogue.Count(); ++i)
    Catalogue[i].Data->OnProgress = [this] { ProcessPending(); };
}

void TKavrelCore::LogLine(const QString& text, bool raw) {
  const QString line = raw ? text : StepName + QLatin1Char(' ') + text;
  log_ << line;
  Prompts.OnLogLine(line);
}

void TKavrelCore::LogAppend(const QString& text) {
  if (log_.isEmpty()) return;
  log_.last() += text;
  Prompts.OnLogAppend(text);
}

void TKavrelCore::ClearLog() {
  log_.clear();
  Prompts.OnLogCleared();
}

void TKavrelCore::SetStatus(const QString& text) {
  status_ = text;
  Prompts.OnStatus(text);
}

TCurrentTable::TCurrentTable(TKavrelCore& core, int index) : core_(core) {
  core_.CurrentTable = index;
}

TCurrentTable::~TCurrentTable() { core_.CurrentTable = -1; }

QString TKavrelCore::SampleXml() const {
  return Fw.Info.AppFolder + QStringLiteral("data/primjer.xml");
}
QString TKavrelCore::SampleWorkbook() const {
  return Fw.Info.AppFolder + QStringLiteral("data/primjer.xlsx");
}

void TKavrelCore::StartUp() {
  // Every run begins without a project database; the next DB write makes a new one. The
  // run holds the database's lock from here on; one that another running copy holds is
  // left to it, and this run's DB write says so.
  ClaimProjectDatabase(Fw, DbFileName);
  ApplyFormat(Fw.Info.SystemFormat);
  XmlPath = SampleXml();
  WorkbookPath = SampleWorkbook();
  Summary.Define();
}

QString TKavrelCore::NotReadyText() const {
  if (Report == kavrel::ReportState::Incomplete)
    return QStringLiteral(
        "Izvještaj je nepotpun: učitavanje ili izračun nije dovršen. Učitajte izvještaj ponovno.");
  if (!Summary.IsOpen() || Summary.RecordCount() < 7)
    return QStringLiteral("Prvo pripremite podatke sa \"Novi izvještaj\"");
  return QString();
}
