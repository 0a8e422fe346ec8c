#!/usr/bin/env bash
# The roads a person takes through the console, with no `wait`: every command returns once the app
# has settled. First the README's console examples, run as written and checked line by line; then
# one scan, a PDF import and a mail to support in one go; then reaching rows and controls that lie
# out of sight, and a disabled control.
set -euo pipefail
folivo=$1
readme=$2
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
# KEEP=1 leaves the work folder for a look after a failure.
trap '[ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
export HOME=$work/me FOLIVO_HOME=$work/home
mkdir -p "$HOME"
/usr/bin/python3 "$here/console_fixtures.py" "$HOME"
pdftoppm -jpeg -r 72 -singlefile "$HOME/page.pdf" "$HOME/photo"

fail() { echo "FAILED: $*" >&2; exit 1; }
run() { "$folivo" < "$1" > "$2" 2> "$2.err" || fail "the app ended with $? on $1"; }

# --- The README's examples: each console block is one session; its commands are the lines that
# start with a console command, the rest is output that must appear as written.
commands='screen|tap|row|scroll|move|type|erase|open|wait|rotate|drag|tilt|quit|camera|library|cloud|pick|cancel|pictures|shutter|search|menu|help|about|shake'
awk -v dir="$work" -v commands="^($commands)( |\$)" '
  /^```console$/ { n++; inside = 1; next }
  /^```$/ { inside = 0; next }
  !inside { next }
  /^\$ / || /^…$/ { next }
  { line = $0; gsub("/tmp/screen.png", dir "/screen.png", line)
    if (line ~ commands) print line > (dir "/readme-" n ".in"); else print line > (dir "/readme-" n ".expected") }
' "$readme"
blocks=$(ls "$work"/readme-*.in | wc -l)
[ "$blocks" -ge 4 ] || fail "the README has $blocks console examples"
for input in $(ls "$work"/readme-*.in | sort -V); do
  grep -q '^wait ' "$input" && fail "the README example $input waits"
  run "$input" "${input%.in}.out"
  while IFS= read -r expected; do
    grep -Fxq -- "$expected" "${input%.in}.out" || { cat "${input%.in}.out"; fail "README example ${input##*/}: no line \"$expected\""; }
  done < "${input%.in}.expected"
done
[ "$(head -c 8 "$work/screen.png" | od -An -tx1 | tr -d ' \n')" = "89504e470d0a1a0a" ] || fail "the README's PNG was not drawn"
ls "$FOLIVO_HOME"/Outbox/*.eml > /dev/null || fail "the README's support mail was not written"

# --- One road: a scan, a PDF import and a support mail, no waits.
rm -rf "$FOLIVO_HOME"
cat > "$work/road" <<SCRIPT
open ~/photo.jpg
tap Use
tap Save
tap New Document
screen
open ~/letter.pdf
tap Back
screen
help
tap Contact us
tap Cc
type me@example.org
tap Subject
type Stuck
tap Send
quit
SCRIPT
run "$work/road" "$work/road.out"
out=$work/road.out
grep -Fxq 'tap: Use' "$out" || fail "the review screen was not ready for Use"
grep -Fxq 'tap: New Document' "$out" || fail "the page was not saved into a new document"
grep -Fxq '    [ ] Row 0.0 DocumentViewCell (page 1)' "$out" || fail "the new document shows no page"
grep -q '^    \[ \] Row 0.1 DocumentListControllerCell "Letter"' "$out" || grep -q '^    \[ \] Row 0.0 DocumentListControllerCell "Letter"' "$out" || fail "the imported letter is not listed"
[ "$(find "$FOLIVO_HOME/Documents/documents" -name '*-page.jpg' | wc -l)" -eq 3 ] || fail "not three page files"
grep -Fxq 'tap: Send' "$out" || fail "the mail was not sent"
mail=$(ls "$FOLIVO_HOME"/Outbox/*.eml)
grep -q '^From: [^ ]*@' "$mail" || fail "the mail has no From"
grep -q '^Cc: me@example.org' "$mail" || fail "the Cc field did not reach the mail"
grep -q '^Subject: Stuck' "$mail" || fail "the Subject field did not reach the mail"

# --- Out of sight and disabled: a list longer than the screen, a settings row of another section.
rm -rf "$FOLIVO_HOME"
for i in $(seq 1 12); do cp "$HOME/letter.pdf" "$HOME/letter-$i.pdf"; echo "open ~/letter-$i.pdf"; done > "$work/far"
cat >> "$work/far" <<'SCRIPT'
tap Sort
screen
scroll bottom
scroll down
screen
row 0.0
tap Back
tap Edit
screen
tap Trash
menu
tap Settings
row 1.0
screen
quit
SCRIPT
run "$work/far" "$work/far.out"
out=$work/far.out
grep -Fxq 'tap: Sort' "$out" || fail "the sort button out of sight was not reached"
grep -q '^    Rows 0\.[0-9]* to 0\.11 (off screen)$' "$out" || fail "the rows below were not marked"
grep -Fxq 'scroll: bottom' "$out" || fail "no scroll to the bottom"
grep -Fxq 'scroll: already at the bottom' "$out" || fail "scrolling past the end was not told"
grep -q '^    Rows 0\.0 to 0\.[0-9]* (off screen)$' "$out" || fail "the rows above were not marked"
grep -q '^    Search bar "" (off screen)$' "$out" || fail "the search bar scrolled away was not marked"
grep -Fxq 'tap: "Trash" is disabled' "$out" || fail "a disabled Trash was not told"
grep -q 'Toolbar: .*\[Trash (disabled)\]' "$out" || fail "the disabled Trash was not marked"
grep -Fxq 'Screen: FVFormViewController "Page Dimension"' "$out" || fail "row 1.0 did not open the second section's row"
if grep -q 'nothing titled\|no row\|still busy' "$out"; then cat "$out"; fail "a command missed"; fi
echo "console roads end to end: ok"
