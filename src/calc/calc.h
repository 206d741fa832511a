// The "DB calculate" step: completes RACUN, rebuilds KUPAC and RACUN_COPY, computes the
// days of delay against the cut-off date and the form totals in TIJELO.
#pragma once

class TKavrelCore;

void CalculateReport(TKavrelCore& core);
