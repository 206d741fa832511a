// Statements straight on the Firebird client: the transaction, the prepared statement and
// the index pause. Forwards to their own headers.
#pragma once

#include "db/fw_fastquery.h"
#include "db/fw_fasttransaction.h"
#include "db/fw_indexpause.h"
