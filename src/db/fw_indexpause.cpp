// Indexes switched off for a bulk change and on again.
#include "db/fw_indexpause.h"

#include <memory>
#include <system_error>
#include <thread>
#include <utility>

#include "db/fw_connection.h"
#include "db/fw_fasttransaction.h"
#include "db/fw_framework.h"

namespace {

// One statement in a transaction of its own. Through the Qt driver a statement commits on
// its own too, but a failing commit goes unreported, and a change of an index is only
// carried out at the commit.
bool ExecCommitted(TFW_Connection& c, const QString& sql, QString* error) {
  TFW_FastTransaction t(c);
  QString e;
  const bool ok = t.Start(&e) && t.ExecDirect(sql, &e) && t.Commit(&e);
  if (!ok && error) *error = DbErrorText(e);
  return ok;
}

}  // namespace

TFW_IndexPause::TFW_IndexPause(TFW_Framework& fw, const QStringList& indexes,
                               std::function<void(const QString&)> onError)
    : fw_(fw), onError_(std::move(onError)) {
  for (const QString& ix : indexes)
    if (ExecCommitted(fw_.Connection,
                      QStringLiteral("ALTER INDEX ") + ix + QStringLiteral(" INACTIVE"), nullptr))
      paused_ << ix;
}

TFW_IndexPause::~TFW_IndexPause() { Resume(); }

void TFW_IndexPause::Resume() {
  const QStringList paused = std::exchange(paused_, {});
  if (paused.isEmpty()) return;
  // Two connections build the indexes side by side, each on a core of its own; taken
  // alternately, so that the two text indexes of a table go one to each. The second
  // connection is made, used and closed in its own thread (a Qt connection belongs to one).
  QStringList here, there;
  for (qsizetype i = 0; i < paused.size(); ++i) (i % 2 ? there : here) << paused[i];
  auto build = [](TFW_Connection& c, const QStringList& list) {
    QStringList failed;
    for (const QString& ix : list)
      if (!ExecCommitted(c, QStringLiteral("ALTER INDEX ") + ix + QStringLiteral(" ACTIVE"),
                         nullptr))
        failed << ix;
    return failed;
  };
  QStringList failedThere = there;
  std::thread other;
  if (!there.isEmpty()) {
    try {
      other = std::thread([&] {
        std::unique_ptr<TFW_Connection> c = fw_.NewConnection();
        c->Database = fw_.Connection.Database;
        if (!c->Connect(nullptr)) return;
        failedThere = build(*c, there);
        c->Disconnect();
      });
    } catch (const std::system_error&) {
      // No thread to be had: its indexes are built below, one after the other.
    }
  }
  const QStringList failedHere = build(fw_.Connection, here);
  if (other.joinable()) other.join();
  // What failed (two builds that got in each other's way, a missing second connection, or
  // rows the index cannot take) gets one more try alone; only that try's error is said.
  for (const QString& ix : failedHere + failedThere) {
    QString err;
    if (!ExecCommitted(fw_.Connection,
                       QStringLiteral("ALTER INDEX ") + ix + QStringLiteral(" ACTIVE"), &err) &&
        onError_)
      onError_(err);
  }
}
