#!/usr/bin/env bash
# Files handed to other programs, through the console: an `xdg-open` that reads its standard input
# finds nothing there (the console's next command still reaches the console); one that stays open
# counts as handed over once the wait limit has passed, and neither holds the console nor `quit`;
# a fax hand-off in a second run of the app keeps the URL file of the first.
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

# The opener says what it found on its standard input, or stays open as a viewer would.
cat > "$work/bin/xdg-open" <<SCRIPT
#!/bin/sh
echo \$\$ > "$work/xdg-open.pid"
[ "\$(cat "$work/xdg-open.mode")" = stay ] && exec sleep 45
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
open_in() {
  tap Export
  tap "Open in..."
  tap "Default Application"
}
fax() {
  tap Export
  tap "Send as Fax"
}

session_start "$work" "$folivo"
do_ "open ~/photo.jpg"
tap Use
tap Save
tap "New Document"
expect screen '^Screen: DocumentViewController'

echo read > "$work/xdg-open.mode"
open_in
[ "$(cat "$work/xdg-open.log")" = "read nothing" ] || fail "the opener read the console's input: $(cat "$work/xdg-open.log")"
expect screen '^Screen: DocumentViewController'

fax
ls "$FOLIVO_HOME/Outbox/dizerevad.url" > /dev/null || fail "no URL file in the outbox"
first=$(md5sum < "$FOLIVO_HOME/Outbox/dizerevad.url")

rm "$work/xdg-open.pid"
echo stay > "$work/xdg-open.mode"
open_in
grep -q 'xdg-open is still running; the file counts as handed over' "$session_dir/out" || fail "the opener still running was not taken as handed over"
if session_says screen 'Error while exporting'; then fail "an opener still running was taken as a failure"; fi
session_end || fail "the app ended with $?"
opener=$(cat "$work/xdg-open.pid")
kill -0 "$opener" 2> /dev/null || fail "the app waited for the opener to end before it quit"
kill "$opener"

# A second run: the fax's URL file of the first stays as it was, the new one is named apart.
session_start "$work" "$folivo"
do_ "row 0"
expect screen '^Screen: DocumentViewController'
fax
session_end || fail "the app ended with $?"
[ "$(md5sum < "$FOLIVO_HOME/Outbox/dizerevad.url")" = "$first" ] || fail "the first URL file was overwritten"
grep -q '^dizerevad://open?file=' "$FOLIVO_HOME/Outbox/dizerevad 2.url" || fail "the second URL file: $(ls "$FOLIVO_HOME/Outbox")"
echo "hand-off end to end: ok"
