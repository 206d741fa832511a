// The ready empty database: a project database made once (the system tables and what the
// caller adds, see kavrel::DatabaseContents) and copied for every new project database,
// instead of being created statement by statement each time. It lives in the data folder's
// database folder (the program folder may be read-only), one file per stamp: the creation
// code's version, the character set, the owner and the contents' version. A copy whose
// stamp does not match is made again.
#pragma once

#include <QString>
#include <functional>

class TFW_Connection;
class TFW_Framework;

namespace kavrel {

// What a new project database holds beyond the system tables.
struct DatabaseContents {
  // Names what Fill makes; it must change whenever that changes (a hash of the statements).
  QString Version;
  // Makes it on a connection to the new database; false with the error text.
  std::function<bool(TFW_Connection&, QString*)> Fill;
};

// The stamp a ready database of fw's settings and contents carries (its description).
QString ReadyDatabaseStamp(const TFW_Framework& fw, const DatabaseContents& contents);
// Where that ready database lives.
QString ReadyDatabasePath(const TFW_Framework& fw, const DatabaseContents& contents);

// Makes file (which must not exist) a copy of the ready database, made first when it is
// missing or its stamp does not match. Made under a temporary name and renamed, so that a
// run beside this one never copies a half-made one. False with the error text when neither
// the ready database nor the copy can be made; nothing is left at file then. shown tells
// whether that error has been shown already (CreateDatabase shows its own).
bool CopyReadyDatabase(TFW_Framework& fw, const QString& file, const DatabaseContents& contents,
                       QString* error, bool* shown);

}  // namespace kavrel
