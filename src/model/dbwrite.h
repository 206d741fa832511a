// The "DB write" step: the catalogue's datasets into a fresh project database.
#pragma once

#include "util/step_result.h"

class TKavrelCore;

// Re-creates the project database, creates the nine report tables, RACUN_COPY and the
// indexes, and inserts the rows of the tables that are written (mode 3). A value the
// database cannot take (no date, no number, longer than the report allows) goes in as
// NULL or empty and becomes a finding in core.LoadFindings beside the load's own.
// Failed (with the reason; one message shown) when the database cannot be made or opened or a
// table's rows did not go in; Stopped when STOP was clicked during the write (the tables after it
// stay empty).
kavrel::StepResult WriteProjectDatabase(TKavrelCore& core);
