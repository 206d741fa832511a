// The workbook steps: "XLS Paste" writes the catalogue's datasets into a new workbook
// (sheets "Podaci", "Racuni", "Kupci", one block per table under its title marker) and
// hands it to the user; "XLS Load" reads the blocks of a workbook back into the datasets.
// The commands over them live in the command layer (app/).
//
// Handing a workbook to the user means saving it in the temporary folder and opening it
// with the settings' spreadsheet command. In edit mode the file is read back when the
// user saved it since it was handed over.
//
// Errors: a workbook that cannot be read gives the run-log line "Error starting Excel:
// [App (2):...]" and a Failed result with the reason in Croatian; a table that cannot be
// loaded ends the load the same way.
#pragma once

#include <QString>

#include "util/step_result.h"

class TKavrelCore;
class ITreeSink;
class TSpreadsheetApp;
class TEX_StringDataset;

// "XLS Paste". The handed-over workbook's path, empty when none was handed over.
QString WriteWorkbook(TKavrelCore& core, bool editMode);
// "XLS Load". Done when the workbook was read and every table found in it loaded; Failed
// (Croatian reason) when the file is no workbook, has no [Racun] block or no marker at
// all, or a block cannot be loaded; Stopped by STOP between tables. Values refused or read
// differently are in core.LoadFindings with their sheet and row ("Racuni, red 17").
// tree (may be null) is cleared, as the report tree shows no workbook.
kavrel::StepResult LoadWorkbook(TKavrelCore& core, const QString& file, ITreeSink* tree = nullptr);
// A dataset's block as "XLS Paste" pastes it: its text rendering (GetText, not raw), with
// each cell quoted as the paste reads quoted cells where it holds a tab, a line break or a
// quote.
QString ReportBlockText(TEX_StringDataset& data, bool fieldPerLine);
// The workbook content of "XLS Paste" built in an engine holding a new workbook.
void BuildReportWorkbook(TKavrelCore& core, TSpreadsheetApp& app);
// The file name a handed-over workbook gets in the temporary folder.
QString HandOverFileName(TKavrelCore& core);
