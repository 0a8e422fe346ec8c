#!/usr/bin/env bash
# Runs the app's console with a script: start, print the screen, hand over a file, quit. The app
# keeps its data in a root of its own, and the handed-over file must come out untouched.
set -euo pipefail
folivo=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export FOLIVO_HOME=$work/home
printf '%%PDF-1.4 handed over\n' > "$work/letter.pdf"
cat > "$work/script" <<SCRIPT
screen
open $work/letter.pdf
open $work
no-such-command
tap Nothing Like This
rotate landscape-left
screen
rotate upside-down
rotate sideways
tilt 0 -1 0
tilt sideways
drag 1 2 three 4
screen --png $work/screen.png
screen --pngfoo
screen --png $work/fifo.png
quit
SCRIPT
mkfifo "$work/fifo.png"

"$folivo" --script "$work/script" > "$work/out" 2> "$work/err"
cat "$work/out"

fail() { echo "FAILED: $*" >&2; cat "$work/err" >&2; exit 1; }
grep -q '^Screen: AllDocumentListController "Documents"' "$work/out" || fail "no root screen"
grep -q 'Navigation bar: .*"Documents"' "$work/out" || fail "no navigation bar"
grep -q "open: $work/letter.pdf handed over; the app answered YES" "$work/out" || fail "the file was not taken"
grep -q "open: not a regular file" "$work/out" || fail "a folder was taken"
grep -q 'unknown command "no-such-command"' "$work/out" || fail "no word on an unknown command"
grep -q 'tap: nothing titled "Nothing Like This"' "$work/out" || fail "no word on a missing control"
grep -q 'Import: file://.*/Documents/Inbox/letter.pdf' "$work/err" || fail "the import did not get the inbox copy"
grep -q 'rotate: device landscape-left, screen landscape-right$' "$work/out" || fail "the screen did not turn"
grep -q '^Orientation: landscape-right' "$work/out" || fail "the dump does not show the turn"
grep -q 'rotate: device upside-down, screen landscape-right (unchanged)' "$work/out" || fail "a phone turned upside down"
grep -q 'rotate: portrait, landscape-left, landscape-right or upside-down, not "sideways"' "$work/out" || fail "no word on a bad orientation"
grep -q '^tilt: the accelerometer reads 0 -1 0$' "$work/out" || fail "no tilt"
grep -q '^tilt: three numbers' "$work/out" || fail "no word on a bad tilt"
grep -q '^drag: four numbers' "$work/out" || fail "no word on a bad drag"
[ "$(cat "$work/letter.pdf")" = "%PDF-1.4 handed over" ] || fail "the caller's file changed"
[ "$(head -c 8 "$work/screen.png" | od -An -tx1 | tr -d ' \n')" = "89504e470d0a1a0a" ] || fail "no PNG drawn"
grep -q 'IMPORT' "$FOLIVO_HOME/Library/Caches/Analytics/events.txt" || fail "no analytics event"
grep -q 'screen: unknown option --pngfoo' "$work/out" || fail "an unknown option was taken"
[ ! -e "$work/foo" ] && [ ! -e foo ] || fail "--pngfoo wrote a file"
grep -q "screen: cannot write $work/fifo.png: not a regular file" "$work/out" || fail "a FIFO was written to"

# A line beyond the limit is refused with a word, and the commands after it still run.
{ head -c 70000 /dev/zero | tr '\0' a; printf '\nscreen\nquit\n'; } | "$folivo" > "$work/out" 2> "$work/err" || fail "a long line ended the app"
grep -q 'error: a line longer than 65536 bytes is ignored' "$work/out" || fail "no word on the long line"
grep -q '^Screen: ' "$work/out" || fail "the commands after a long line did not run"

# A folder as the script is an error, not an empty run.
if "$folivo" --script "$work" > /dev/null 2> "$work/err"; then fail "a folder ran as a script"; fi
grep -q 'cannot read the script' "$work/err" || fail "no word on the unreadable script"

# The camera's folder must be one: a missing folder or a file is refused before launch.
for camera in "$work/no-such-folder" "$work/letter.pdf"; do
  status=0
  "$folivo" --camera "$camera" < /dev/null > /dev/null 2> "$work/err" || status=$?
  [ "$status" -eq 2 ] || fail "--camera $camera ended with $status"
  grep -q -- '--camera: ' "$work/err" || fail "no word on the camera folder $camera"
done
printf 'quit\n' | "$folivo" --camera "$work" > /dev/null 2> "$work/err" || fail "a camera folder was refused"

# Nobody reading the answers: the app ends cleanly, not by a signal.
printf 'screen\nscreen\nquit\n' | "$folivo" >&- 2> "$work/err" || fail "a closed standard output ended the app with $?"
# The reader of the answers has gone before the first command is even sent, however slow the
# machine: the commands wait in a FIFO that only this script writes.
mkfifo "$work/commands" "$work/answers"
exec 5<> "$work/commands"
"$folivo" < "$work/commands" > "$work/answers" 2> "$work/err" &
app=$!
( exec 6< "$work/answers"; exec 6<&- ) &
wait $!
{ for _ in 1 2 3; do printf 'screen\n'; done; printf 'quit\n'; } >&5
exec 5>&-
status=0
wait $app || status=$?
[ "$status" -eq 0 ] || fail "a closed pipe ended the app with status $status"
echo "console end to end: ok"
