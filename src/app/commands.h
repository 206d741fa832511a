// The commands behind the window's buttons, without widgets: each checks its input, enters
// the busy state, runs its steps in order and leaves the busy state whether the steps end
// normally or with an error (the error then goes on to the caller, which shows it).
#pragma once

#include <QString>
#include <functional>

class TKavrelCore;
class ITreeSink;

// Where the save dialog of the XML file starts: OPZ-STAT-1_<OIB>_<NaDan>.xml in the folder
// last saved to (at first the documents folder).
QString SuggestedXmlPath(const TKavrelCore& core);
// True when path names an existing, readable file (not a folder).
bool InputFileUsable(const QString& path);

// "Pročitaj XML": load Edit1, DB write, calculation, summary from the table.
void CmdLoadXml(TKavrelCore& core, ITreeSink* tree);
// "1 Load XML": the load alone.
void CmdAdminLoadXml(TKavrelCore& core, ITreeSink* tree);
// "Napravi XML": save dialog, recalculation, writer, read-back of the written file.
void CmdGenXml(TKavrelCore& core, ITreeSink* tree);
// "Napravi XML...": save dialog and writer; the viewer shows the written file.
void CmdGenXmlSimple(TKavrelCore& core, const std::function<void(const QString&)>& showViewer);
// "6 Gen XML", "5 DB calc", "4 DB": single steps without the busy state.
void CmdAdminGenXml(TKavrelCore& core);
void CmdAdminCalc(TKavrelCore& core);
void CmdAdminDb(TKavrelCore& core);
// "Validate": the validating parse of Edit1.
void CmdValidate(TKavrelCore& core);
// STOP and "7 Stop".
void CmdStop(TKavrelCore& core);
void CmdAdminStop(TKavrelCore& core);
// The readiness test of printing and of the XML commands: a report has been read or computed.
bool SummaryReady(const TKavrelCore& core);

// Runs f with the busy state on; leaves it on every path.
void RunBusy(TKavrelCore& core, const std::function<void()>& f);
