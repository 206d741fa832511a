#!/bin/bash
# The data folder on a full disk (a small tmpfs in a mount namespace of its own): the run
# ends within seconds, exit 1, with a Croatian line naming the folder, and leaves nothing
# behind. Skipped (77) where no mount namespace can be made.
set -u
KAVREL=$1
D=$(mktemp -d)
trap 'rm -rf "$D"' EXIT
if [ "$(id -u)" = 0 ]; then WRAP=(unshare -m); else WRAP=(unshare -rm); fi
if ! "${WRAP[@]}" sh -c "mount -t tmpfs -o size=64k tmpfs '$D'" 2>/dev/null; then
  echo "SKIP: no mount namespace for a small disk here"
  exit 77
fi
mkdir -p "$D/full" "$D/lock"
# The sample's customers many times over: more than the small disk holds.
python3 - "$(dirname "$KAVREL")/data/primjer.xml" "$D/big.xml" <<'PY'
import sys
xml = open(sys.argv[1], 'rb').read()
a, b = xml.index(b'<Kupci>') + 7, xml.index(b'</Kupci>')
open(sys.argv[2], 'wb').write(xml[:a] + xml[a:b] * 600 + xml[b:])
PY
export KAVREL D
"${WRAP[@]}" bash -c '
  mount -t tmpfs -o size=2500k tmpfs "$D/full" || exit 99
  start=$(date +%s)
  localappdata=$D/full FIREBIRD_LOCK=$D/lock QT_QPA_PLATFORM=offscreen \
    "$KAVREL" report "$D/big.xml" -o "$D/out.xml" > "$D/out.txt" 2> "$D/err.txt"
  echo $? > "$D/rc"
  echo $(( $(date +%s) - start )) > "$D/seconds"
  # The ready empty database is a cache kept on purpose; nothing else may stay.
  ls -A "$D/full/kavrel/db" | grep -v "^KAVREL_READY_.*\.FDB$" > "$D/left"
  # The output on the full disk, the data folder elsewhere: refused whole, said in Croatian.
  mkdir -p "$D/full/izlaz"
  head -c 3000000 /dev/zero > "$D/full/filler" 2>/dev/null
  localappdata=$D/data FIREBIRD_LOCK=$D/lock QT_QPA_PLATFORM=offscreen \
    "$KAVREL" report "$(dirname "$KAVREL")/data/primjer.xml" -o "$D/full/izlaz/out.xml" \
    > /dev/null 2> "$D/err2.txt"
  echo $? > "$D/rc2"
  ls -A "$D/full/izlaz" > "$D/left2"
'
bad=0
rc=$(cat "$D/rc" 2>/dev/null || echo none)
secs=$(cat "$D/seconds" 2>/dev/null || echo 999)
[ "$rc" = 1 ] || { echo "exit $rc, expected 1"; bad=1; }
[ "$secs" -le 20 ] || { echo "took $secs s"; bad=1; }
grep -q "Disk s mapom podataka $D/full/kavrel/db je pun" "$D/err.txt" ||
  { echo "no Croatian line naming the folder"; bad=1; }
if grep -q "Writing canceled" "$D/err.txt"; then echo "the engine's English reached the user"; bad=1; fi
[ ! -s "$D/left" ] || { echo "left in db/: $(cat "$D/left")"; bad=1; }
[ ! -e "$D/out.xml" ] || { echo "an output was written"; bad=1; }
[ "$(cat "$D/rc2" 2>/dev/null)" = 1 ] || { echo "output on a full disk: exit $(cat "$D/rc2")"; bad=1; }
grep -q "izlaz/out.xml: disk je pun" "$D/err2.txt" || { echo "output on a full disk:"; cat "$D/err2.txt" | tail -3; bad=1; }
[ ! -s "$D/left2" ] || { echo "left beside the output: $(cat "$D/left2")"; bad=1; }
[ "$bad" = 0 ] || { echo "--- stderr:"; grep -v "^XML Load" "$D/err.txt" | tail -20; }
exit $bad
