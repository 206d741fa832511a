// The summary buffer: the form totals (Tijelo) and, after a calculation, the counts of
// invoices and customers.
//
// Both fills replace the buffer's rows, leave LocalFormat current (also when an error ends
// them) and tell the window through SummaryChanged. A single value that cannot be read is
// swallowed (empty after a load, 0 after a calculation); a TIJELO table that cannot be
// opened is shown by OpenSql and ends the fill as Failed.
#pragma once

#include "util/step_result.h"

class TKavrelCore;
class TSummaryBuffer;

// NAZIV (text, 50) and VRIJEDNOST (double); the buffer is open and empty afterwards.
void DefineSummaryFields(TSummaryBuffer& buf);
// From the Tijelo string dataset (after a load, before anything is computed).
void FillSummaryFromDataset(TKavrelCore& core);
// From table TIJELO and the two counts (after a calculation): the invoices filed (the
// merged invoices of RACUN_COPY) and the customers (KUPAC).
kavrel::StepResult FillSummaryFromTable(TKavrelCore& core);
