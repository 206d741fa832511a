#pragma once

#include <QString>
#include <QStringList>
#include <functional>

class TFW_Framework;

// Switches indexes off for a bulk change of their table and on again (rebuilt from the rows,
// with statistics that describe them) when it goes: keeping an index up to date row by row
// costs more than building it once. The statements run on the shared connection (which must
// be connected), each in a transaction of its own; the rebuilds are shared with a second
// connection of the same database, in a thread of its own. An index that cannot be switched off is
// simply kept up to date; one that cannot be switched on again (its rows break a unique
// index, say) is reported through onError in the error text form of ExecSql and stays off.
// The index names are the program's own, never taken from input.
class TFW_IndexPause {
 public:
  TFW_IndexPause(TFW_Framework& fw, const QStringList& indexes,
                 std::function<void(const QString&)> onError);
  ~TFW_IndexPause();  // Resume()
  TFW_IndexPause(const TFW_IndexPause&) = delete;
  TFW_IndexPause& operator=(const TFW_IndexPause&) = delete;
  // Switches the paused indexes on again (once).
  void Resume();

 private:
  TFW_Framework& fw_;
  QStringList paused_;
  std::function<void(const QString&)> onError_;
};
