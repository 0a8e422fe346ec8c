#!/usr/bin/env bash
# The road of one scan through the real program: a photo file is handed over, its corners are
# adjusted on the review screen, the page is straightened, enhanced on the new-page screen and
# saved into a new document; the store keeps it across a restart, and the caller's file and the
# app's inbox are left as they should be.
set -euo pipefail
folivo=$1
make_photo=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export FOLIVO_HOME=$work/home
fail() { echo "FAILED: $*" >&2; cat "$work/err" >&2 2>/dev/null || true; exit 1; }

"$make_photo" "$work/photo.jpg" 1600 1200
before=$(cksum < "$work/photo.jpg")

# Where the review screen puts the first corner handle, to drag it a little.
printf 'open %s\nwait 3\nscreen\nquit\n' "$work/photo.jpg" | FOLIVO_HOME=$work/probe "$folivo" > "$work/probe.out" 2> "$work/err"
corner=$(grep -m1 -o 'FrameCorner at ([0-9.-]*, [0-9.-]*)' "$work/probe.out" | tr -d '(),' | awk '{print $3, $4}') ||
  fail "no corner handles on the review screen"
read -r x y <<< "$corner"

cat > "$work/script" <<SCRIPT
open $work/photo.jpg
wait 3
drag $x $y $((x + 3)) $((y + 2))
tap Use
wait 3
screen
tap Save
screen
tap New Document
wait 3
screen
quit
SCRIPT
"$folivo" --script "$work/script" > "$work/out" 2> "$work/err"
cat "$work/out"

grep -q '^Screen: NewPageViewController "Scan"' "$work/out" || fail "no new-page screen after Use"
grep -q 'Action sheet "Save to…": \[New Document\] \[Cancel (cancel)\]' "$work/out" || fail "no save sheet"
grep '^Screen: ' "$work/out" | tail -1 | grep -q '^Screen: DocumentViewController' || fail "the screen did not close onto the new document's screen"
grep -q 'enhance image finished' "$work/err" || fail "the page was not enhanced"
grep -q 'Error while saving' "$work/err" && fail "a save failed"

pages() { find "$FOLIVO_HOME/Documents/documents" -name '*-page.jpg' -type f 2>/dev/null; }
[ "$(pages | wc -l)" -eq 1 ] || fail "not exactly one stored page file"
page=$(pages)
[ "$(head -c 3 "$page" | od -An -tx1 | tr -d ' \n')" = "ffd8ff" ] || fail "the stored page is no JPEG"
[ "$(cksum < "$work/photo.jpg")" = "$before" ] || fail "the caller's file changed"
[ -z "$(ls -A "$FOLIVO_HOME/Documents/Inbox" 2>/dev/null)" ] || fail "the inbox copy was left behind"

# A restart keeps the stored page: start-up removes page files that no stored page owns.
printf 'screen\nquit\n' | "$folivo" > /dev/null 2> "$work/err" || fail "the restart failed"
[ "$(pages)" = "$page" ] || fail "the stored page is gone after a restart"
if command -v sqlite3 > /dev/null; then
  store=$FOLIVO_HOME/Documents/Archive.sqlite
  [ "$(sqlite3 "$store" 'SELECT COUNT(*) FROM Document')" -eq 1 ] || fail "not exactly one stored document"
  [ "$(sqlite3 "$store" 'SELECT COUNT(*) FROM DocumentPage')" -eq 1 ] || fail "not exactly one stored page"
fi
echo "scan end to end: ok"
