// The "DB calculate" step: completes RACUN, rebuilds KUPAC and RACUN_COPY, computes the
// days of delay against the cut-off date and the form totals in TIJELO.
//
// The work is a handful of set statements over all customers in one transaction: either
// all of it is stored or, after STOP or a failed statement, none of it (the tables keep
// what the previous calculation left).
//
// Result: Done; Stopped when STOP ended it between two statements; Failed when the project
// cannot be connected (shown in a message box, before any change) or a statement failed
// (its database error in a message box). A failing days-of-delay update only becomes a
// run-log line and the step goes on, with the days of delay empty.
#pragma once

#include "util/step_result.h"

class TKavrelCore;

kavrel::StepResult CalculateReport(TKavrelCore& core);
