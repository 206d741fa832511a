#!/bin/bash
# Six `kavrel report` processes at once on one data folder, two different reports: each must
# print and write its own report, exactly as it does alone, and leave no database behind.
set -u
KAVREL=$1
D=$(mktemp -d)
trap 'rm -rf "$D"' EXIT
export localappdata=$D/app
mkdir -p "$localappdata"
A=$(dirname "$KAVREL")/data/primjer.xml
B=$D/b.xml
sed 's#<R6>3840.00</R6>#<R6>9840.00</R6>#' "$A" > "$B"
"$KAVREL" report "$A" > "$D/soloA.txt" 2>/dev/null || { echo "solo A failed"; exit 1; }
"$KAVREL" report "$B" > "$D/soloB.txt" 2>/dev/null || { echo "solo B failed"; exit 1; }
if cmp -s "$D/soloA.txt" "$D/soloB.txt"; then echo "the two reports do not differ"; exit 1; fi
pids=()
for i in 1 2 3; do
  "$KAVREL" report "$A" -o "$D/a$i.xml" > "$D/a$i.txt" 2> "$D/a$i.err" & pids+=($!)
  "$KAVREL" report "$B" -o "$D/b$i.xml" > "$D/b$i.txt" 2> "$D/b$i.err" & pids+=($!)
done
bad=0
for p in "${pids[@]}"; do wait "$p" || { echo "a run exited with $?"; bad=1; }; done
for i in 1 2 3; do
  cmp -s "$D/a$i.txt" "$D/soloA.txt" || { echo "run a$i printed another report"; bad=1; }
  cmp -s "$D/b$i.txt" "$D/soloB.txt" || { echo "run b$i printed another report"; bad=1; }
  grep -q '<R6>9840.00</R6>' "$D/b$i.xml" || { echo "b$i.xml is not report B"; bad=1; }
  if grep -q '<R6>9840.00</R6>' "$D/a$i.xml"; then echo "a$i.xml holds report B"; bad=1; fi
done
left=$(ls "$localappdata/kavrel/db" | grep -v "^KAVREL_READY_.*\.FDB$" | wc -l)
[ "$left" -eq 0 ] || { echo "left in db/: $(ls "$localappdata/kavrel/db")"; bad=1; }
[ $bad -eq 0 ] && echo "six parallel runs kept their own reports"
exit $bad
