// The "DB write" step: the catalogue's datasets into a fresh project database.
#pragma once

class TKavrelCore;

// Re-creates the project database, creates the nine report tables, RACUN_COPY and the
// indexes, and inserts the rows of the tables that are written (mode 3).
void WriteProjectDatabase(TKavrelCore& core);
