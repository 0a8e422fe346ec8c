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
fail() { echo "FAILED: $*" >&2; cat "$work/session/err" >&2 2>/dev/null || true; exit 1; }

"$make_photo" "$work/photo.jpg" 1600 1200
before=$(cksum < "$work/photo.jpg")

. "$(dirname "$0")/../support/console_session.sh"
session_start "$work" "$folivo"
err=$session_dir/err
session_says "open $work/photo.jpg" 'handed over' || fail "the photo was not taken"
# The corner handles move to the page once detection has finished.
session_wait_for 'Finished quadrangle detection' "$err" || fail "no detection on the review screen"
review=$(session_until screen 'FrameCorner at') || fail "no corner handles on the review screen"
corner=$(grep -m1 -o 'FrameCorner at ([0-9.-]*, [0-9.-]*)' <<< "$review" | tr -d '(),' | awk '{print $3, $4}')
read -r x y <<< "$corner"
session_answer "drag $x $y $((x + 3)) $((y + 2))" > /dev/null
session_until_not 'tap Use' '^tap: nothing titled' > /dev/null || fail "no Use button on the review screen"
session_until screen '^Screen: NewPageViewController "Scan"' > /dev/null || fail "no new-page screen after Use"
session_wait_for 'enhance image (finished|no postprocessing)' "$err" || fail "the page was not enhanced"
# Save lies under the enhancement's overlay until the overlay has gone.
session_until_not 'tap Save' '^tap: nothing titled' > /dev/null || fail "no Save button"
sheet=$(session_until screen 'Action sheet "Save to…"') || fail "no save sheet"
grep -q 'Action sheet "Save to…": \[New Document\] \[Cancel (cancel)\]' <<< "$sheet" || fail "no save sheet"
session_until_not 'tap New Document' '^tap: nothing titled' > /dev/null || fail "no New Document button"
session_until screen '^Screen: DocumentViewController' > /dev/null || fail "the screen did not close onto the new document's screen"
session_end || fail "the app did not end cleanly"
cat "$session_dir/out"

grep -q 'enhance image finished' "$err" || fail "the page was not enhanced"
grep -q 'Error while saving' "$err" && fail "a save failed"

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
