// The database layer in one include: connection and query over Qt SQL, the SQL helpers, the
// framework, table creation, project databases, the run's own database and the statements
// straight on the client. Each has its own header; include those where one is enough.
#pragma once

#include "db/fw_connection.h"
#include "db/fw_fastsql.h"
#include "db/fw_fieldmap.h"
#include "db/fw_framework.h"
#include "db/fw_info.h"
#include "db/fw_project.h"
#include "db/fw_query.h"
#include "db/fw_rundatabase.h"
#include "db/fw_sql.h"
#include "db/fw_tables.h"
#include "util/fw_error.h"
#include "util/fw_prompts.h"
