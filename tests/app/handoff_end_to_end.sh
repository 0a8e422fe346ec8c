#!/usr/bin/env bash
# Files handed to other programs, through the console: an `xdg-open` that reads its standard input
# finds nothing there though the app's own holds a line; one that stays open counts as handed over
# once the wait limit has passed, and holds neither the console, nor `quit`, nor the console's
# output (`folivo --script FILE | cat` ends with the app, not with the viewer); a title of the
# store's longest name prints to a `.pdf`; a fax hand-off in a second run of the app keeps the URL
# file of the first.
set -euo pipefail
folivo=$1
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../support/console_session.sh"
work=$(mktemp -d)
cleanup() {
  [ -n "${session_pid:-}" ] && kill "$session_pid" 2> /dev/null || true
  [ -f "$work/xdg-open.pid" ] && kill "$(cat "$work/xdg-open.pid")" 2> /dev/null || true
  [ -n "${KEEP:-}" ] || rm -rf "$work"
}
trap cleanup EXIT
export HOME=$work/me FOLIVO_HOME=$work/home
mkdir -p "$HOME" "$work/bin"
/usr/bin/python3 "$here/console_fixtures.py" "$HOME"
pdftoppm -r 100 -jpeg -singlefile "$HOME/page.pdf" "$HOME/photo"

fail() {
  echo "FAILED: $*" >&2
  [ -n "${session_dir:-}" ] && tail -40 "$session_dir/out" >&2
  exit 1
}

# The opener says what it found on its standard input, or stays open as a viewer would, with all it
# was given.
cat > "$work/bin/xdg-open" <<SCRIPT
#!/bin/sh
echo \$\$ > "$work/xdg-open.pid"
[ "\$(cat "$work/xdg-open.mode")" = stay ] && exec sleep 200
if IFS= read -r line; then echo "read: \$line"; else echo "read nothing"; fi >> "$work/xdg-open.log"
exit 0
SCRIPT
chmod +x "$work/bin/xdg-open"
export PATH=$work/bin:$PATH

# A wait limit of 2 s, and the fax application counted as installed.
echo quit | "$folivo" > /dev/null 2>&1
/usr/bin/python3 - "$FOLIVO_HOME/Library/Preferences/com.folivo.scan.plist" <<'PY' || fail "the settings"
import plistlib, sys
path = sys.argv[1]
settings = plistlib.load(open(path, "rb"))
settings["HandOffWaitLimit"] = 2.0
settings["OpenableURLSchemes"] = ["dizerevad"]
plistlib.dump(settings, open(path, "wb"))
PY

# Each command answers once the app has settled, so one answer is enough.
do_() { session_answer "$1" > "$work/last" || fail "no answer to \"$1\""; }
tap() {
  do_ "tap $1"
  if grep -q '^tap: nothing' "$work/last"; then fail "nothing to tap named $1"; fi
  if grep -q 'still busy' "$work/last"; then fail "\"tap $1\" held the console: $(cat "$work/last")"; fi
}
expect() { session_says "$1" "$2" || fail "\"$1\" did not answer $2"; }
fax() {
  tap Export
  tap "Send as Fax"
}

# run NAME: the app runs the commands in $work/NAME with a line waiting on its standard input (the
# console's own, never a handed program's) and its output read through a pipe into $work/NAME.out;
# the pipe's end is waited for with a generous limit.
run() {
  local status=0
  printf 'a line of the console\n' | "$folivo" --script "$work/$1" | timeout 150 cat > "$work/$1.out" || status=$?
  if grep -qE '^tap: nothing|still busy' "$work/$1.out"; then fail "$1: $(grep -E '^tap: nothing|still busy' "$work/$1.out")"; fi
  return $status
}

cat > "$work/read" <<'SCRIPT'
open ~/photo.jpg
tap Use
tap Save
tap New Document
screen
tap Export
tap Open in...
tap Default Application
screen
quit
SCRIPT
echo read > "$work/xdg-open.mode"
run read || fail "the app ended with $?: $(tail -20 "$work/read.out")"
[ "$(cat "$work/xdg-open.log")" = "read nothing" ] || fail "the opener read the app's input: $(cat "$work/xdg-open.log")"
[ "$(grep -c '^Screen: DocumentViewController' "$work/read.out")" = 2 ] || fail "no document after the hand-off: $(tail -20 "$work/read.out")"

# The viewer stays far longer than the app: the pipe ends with the app, or the viewer holds it.
cat > "$work/stay" <<'SCRIPT'
row 0
tap Export
tap Open in...
tap Default Application
screen
quit
SCRIPT
rm "$work/xdg-open.pid"
echo stay > "$work/xdg-open.mode"
run stay || fail "the app's output ended with $? (124: held open past the limit): $(tail -20 "$work/stay.out")"
opener=$(cat "$work/xdg-open.pid")
kill -0 "$opener" 2> /dev/null || fail "the console's output ended only with the viewer"
kill "$opener"
grep -q 'xdg-open is still running; the file counts as handed over' "$work/stay.out" || fail "the opener still running was not taken as handed over"
if grep -q 'Error while exporting' "$work/stay.out"; then fail "an opener still running was taken as a failure"; fi

# Without `lp`, printing copies into Print/: a title of 255 bytes still gives a .pdf there.
name=$(sed -n 's/^ *Navigation bar: \[< Documents\] "\(.*\)" \[Edit\]$/\1/p' "$work/read.out" | tail -1)
[ -n "$name" ] || fail "no document name on screen: $(tail -20 "$work/read.out")"
cat > "$work/print" <<SCRIPT
row 0
tap $name
tap Document title
erase
type $(printf 'T%.0s' $(seq 255))
tap Done
tap Export
tap Print
tap Print
screen
quit
SCRIPT
no_lp=
IFS=: read -ra dirs <<< "$PATH"
for dir in "${dirs[@]}"; do [ -x "$dir/lp" ] || no_lp=$no_lp${no_lp:+:}$dir; done
PATH=$no_lp run print || fail "the app ended with $?: $(tail -20 "$work/print.out")"
printed=$(ls "$FOLIVO_HOME/Print" 2> /dev/null || true)
[ "$printed" = "$(printf 'T%.0s' $(seq 240)).pdf" ] || fail "Print/ holds \"$printed\": $(grep -i 'print\|error' "$work/print.out" | tail -5)"

session_start "$work" "$folivo"
do_ "row 0"
expect screen '^Screen: DocumentViewController'
fax
ls "$FOLIVO_HOME/Outbox/dizerevad.url" > /dev/null || fail "no URL file in the outbox"
first=$(md5sum < "$FOLIVO_HOME/Outbox/dizerevad.url")
session_end || fail "the app ended with $?"

# A second run: the fax's URL file of the first stays as it was, the new one is named apart.
session_start "$work" "$folivo"
do_ "row 0"
expect screen '^Screen: DocumentViewController'
fax
session_end || fail "the app ended with $?"
[ "$(md5sum < "$FOLIVO_HOME/Outbox/dizerevad.url")" = "$first" ] || fail "the first URL file was overwritten"
grep -q '^dizerevad://open?file=' "$FOLIVO_HOME/Outbox/dizerevad 2.url" || fail "the second URL file: $(ls "$FOLIVO_HOME/Outbox")"
echo "hand-off end to end: ok"
