// The summary buffer: the form totals (Tijelo) and, after a calculation, the counts of
// invoices and customers.
#pragma once

class TKavrelCore;
class TSummaryBuffer;

void DefineSummaryFields(TSummaryBuffer& buf);
// From the Tijelo string dataset (after a load, before anything is computed).
void FillSummaryFromDataset(TKavrelCore& core);
// From table TIJELO and the two counts (after a calculation).
void FillSummaryFromTable(TKavrelCore& core);
