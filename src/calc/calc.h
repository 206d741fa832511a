// The "DB calculate" step: completes RACUN, rebuilds KUPAC and RACUN_COPY, computes the
// days of delay against the cut-off date and the form totals in TIJELO.
//
// Errors: a project that cannot be connected is shown in a message box and the step ends
// before any change. A failing delete/update of the set-up statements is shown and the
// step goes on. A failing days-of-delay update becomes a run-log line. Any other database
// error ends the step with TKavrelError; inside the customer loop the loop's transaction is
// rolled back first, so KUPAC and RACUN_COPY are left empty rather than half built.
#pragma once

class TKavrelCore;

void CalculateReport(TKavrelCore& core);
