// Indexes switched off for a bulk change and on again.
#include "db/fw_indexpause.h"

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
  for (const QString& ix : paused) {
    QString err;
    if (!ExecCommitted(fw_.Connection,
                       QStringLiteral("ALTER INDEX ") + ix + QStringLiteral(" ACTIVE"), &err) &&
        onError_)
      onError_(err);
  }
}
