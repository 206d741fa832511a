// The workbook steps: "XLS Paste" writes the catalogue's datasets into a new workbook
// (sheets "Podaci", "Racuni", "Kupci", one block per table under its title marker) and
// hands it to the user; "XLS Load" reads the blocks of a workbook back into the datasets.
// The commands behind the workbook buttons and the new-report wizard live here too.
//
// Handing a workbook to the user means saving it in the temporary folder and opening it
// with the settings' spreadsheet command. In edit mode the file is read back when the
// user saved it since it was handed over.
//
// Errors: a workbook that cannot be read gives the run-log line "Error starting Excel:
// [App (2):...]" and a false result; a table that cannot be loaded ends the load with its
// message in the run log. Exceptions of the later steps reach the caller; the commands
// leave the busy state on every path.
#pragma once

#include <QString>

#include "util/step_result.h"

class TKavrelCore;
class ITreeSink;
class TSpreadsheetApp;
class TEX_StringDataset;

// "XLS Paste".
void WriteWorkbook(TKavrelCore& core, bool editMode);
// "XLS Load". Done when the workbook was read and every table found in it loaded; Failed
// (Croatian reason) when the file is no workbook, has no [Racun] block or no marker at
// all, or a block cannot be loaded; Stopped by STOP between tables. Values refused or read
// differently are in core.LoadFindings with their sheet and row ("Racuni, red 17").
// tree (may be null) is cleared, as the report tree shows no workbook.
kavrel::StepResult LoadWorkbook(TKavrelCore& core, const QString& file, ITreeSink* tree = nullptr);
// The hidden "Excel load": the Racun block of Edit2 into its dataset, nothing else.
void ExcelLoad(TKavrelCore& core);

// "Pročitaj Excel": Edit2 -> datasets -> project database -> calculation -> summary.
// False when the file is missing or the workbook could not be read (nothing is written
// then, and the summary is emptied rather than left showing the previous report).
bool CmdLoadXls(TKavrelCore& core, ITreeSink* tree = nullptr);
// "Editiraj": the loaded report into a workbook for the user; what the user saved is
// read back as with "Pročitaj Excel".
void CmdEditXls(TKavrelCore& core, ITreeSink* tree = nullptr);
// "2 XLS paste" and "3 XLS  load " of the admin panel.
void CmdAdminXlsPaste(TKavrelCore& core);
void CmdAdminXlsLoad(TKavrelCore& core, ITreeSink* tree = nullptr);

// The new-report wizard ("Novi izvještaj...").
void RunNewReportWizard(TKavrelCore& core, ITreeSink* tree);

// The template workbook (what the wizard hands over) built from the sample report in the
// program folder, or from xmlFile, written to path without opening it.
bool WriteTemplateWorkbook(TKavrelCore& core, const QString& path, QString* error);
bool WriteTemplateWorkbookFrom(TKavrelCore& core, const QString& xmlFile, const QString& path,
                               QString* error);

// A dataset's block as "XLS Paste" pastes it: its text rendering (GetText, not raw), with
// each cell quoted as the paste reads quoted cells where it holds a tab, a line break or a
// quote.
QString ReportBlockText(TEX_StringDataset& data, bool fieldPerLine);
// The workbook content of "XLS Paste" built in an engine holding a new workbook.
void BuildReportWorkbook(TKavrelCore& core, TSpreadsheetApp& app);
// The file name a handed-over workbook gets in the temporary folder.
QString HandOverFileName(TKavrelCore& core);
