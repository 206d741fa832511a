// The commands behind the window's buttons, without widgets: each checks its input, enters
// the busy state, runs its steps (through the road, src/app/road.h) and says what went
// wrong in a Croatian message box; the busy state is left on every path. Errors no step
// foresaw (TKavrelError, std::exception) go on to the caller, which shows them.
#pragma once

#include <QString>
#include <functional>

class TKavrelCore;
class ITreeSink;

// Where the save dialog of the XML file starts: OPZ-STAT-1_<OIB>_<NaDan>.xml in the folder
// last saved to (at first the documents folder).
QString SuggestedXmlPath(const TKavrelCore& core);

// "Pročitaj XML": the road from XmlPath (load, DB write, calculation, summary, check).
void CmdLoadXml(TKavrelCore& core, ITreeSink* tree);
// "1 Load XML": the load alone, and the summary of what was read.
void CmdAdminLoadXml(TKavrelCore& core, ITreeSink* tree);
// "Napravi XML": save dialog, recalculation, the check's list (errors write nothing unless
// the user chooses "Spremi ipak"), writer, read-back of the written file.
void CmdGenXml(TKavrelCore& core, ITreeSink* tree);
// "Napravi XML...": the check's list, save dialog and writer; the viewer shows the file.
void CmdGenXmlSimple(TKavrelCore& core, const std::function<void(const QString&)>& showViewer);
// "6 Gen XML", "5 DB calc", "4 DB": single steps without the busy state.
void CmdAdminGenXml(TKavrelCore& core);
void CmdAdminCalc(TKavrelCore& core);
void CmdAdminDb(TKavrelCore& core);
// "Validate": the validating parse of XmlPath.
void CmdValidate(TKavrelCore& core);
// STOP and "7 Stop".
void CmdStop(TKavrelCore& core);

// "Pročitaj Excel": the road from WorkbookPath. True when the report was read whole.
bool CmdLoadXls(TKavrelCore& core, ITreeSink* tree = nullptr);
// "Editiraj": the loaded report into a workbook for the user; what the user saved is
// read back as with "Pročitaj Excel".
void CmdEditXls(TKavrelCore& core, ITreeSink* tree = nullptr);
// "2 XLS paste" and "3 XLS  load " of the admin panel.
void CmdAdminXlsPaste(TKavrelCore& core);
void CmdAdminXlsLoad(TKavrelCore& core, ITreeSink* tree = nullptr);
// The hidden "Excel load": the Racun block of WorkbookPath into its dataset, nothing else.
void ExcelLoad(TKavrelCore& core);

// The new-report wizard ("Novi izvještaj...").
void RunNewReportWizard(TKavrelCore& core, ITreeSink* tree);

// The template workbook (what the wizard hands over) built from the sample report in the
// program folder, or from xmlFile, written to path without opening it.
bool WriteTemplateWorkbook(TKavrelCore& core, const QString& path, QString* error);
bool WriteTemplateWorkbookFrom(TKavrelCore& core, const QString& xmlFile, const QString& path,
                               QString* error);
