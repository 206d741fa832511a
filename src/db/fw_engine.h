// The embedded engine's place in the process: it must not act on Ctrl-C or SIGTERM itself
// (its client library shuts the engine down under a running query when it sees one, and
// the run then goes on, or ends with "connection shutdown"). The program owns those
// signals (platform/stopsignal.h) and ends its work at a safe point.
#pragma once

#include <QString>

namespace kavrel {

// The folder the databases of a data folder live in. The client library reads "a:b/x.fdb"
// as the file b/x.fdb on the host a, and resolves links before it looks: for a data folder
// with a ':' they go to a folder of this user's own in the temporary folder, one for each
// such data folder. Any other folder is returned as it is.
QString DatabaseFolderFor(const QString& folder);

// What the user reads for an error text of the engine (or one made by DbErrorText from it):
// the cause in Croatian, from a table of the engine's messages; empty for one not in the
// table. The English text belongs in the run log only.
QString EngineErrorInCroatian(const QString& engineText);
// The same cause to follow a step's own sentence: " " and the Croatian text, or empty when
// the table does not know the error (the run log has it).
QString CauseInCroatian(const QString& engineText);

// Every engine error text passes here (DbErrorText): one that says the disk is full is
// noted with the folder of the file the engine could not write.
void NoteEngineError(const QString& engineText);
// The folder of a full disk the engine reported since the last call; empty when none. A
// step that sees one ends at once: every statement after it fails the same way, slowly.
QString TakeEngineDiskFull();

// Refuses every shutdown the engine's client library starts for a signal. Call before the
// first connection, then take the signals (InstallStopSignals).
void KeepEngineFromSignals();

}  // namespace kavrel
