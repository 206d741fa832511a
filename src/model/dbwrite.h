// The "DB write" step: the catalogue's datasets into a fresh project database.
#pragma once

#include "util/step_result.h"

class TKavrelCore;

// Re-creates the project database, creates the nine report tables, RACUN_COPY and the
// indexes, and inserts the rows of the tables that are written (mode 3). Fails, with one
// message shown, when the database cannot be made or opened; nothing else is tried then.
kavrel::StepResult WriteProjectDatabase(TKavrelCore& core);
