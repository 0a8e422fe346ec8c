#!/usr/bin/env bash
# A scanned page exported to "Camera Roll" from the export sheet, twice, as a person does it in the
# console: each export lands as a JPEG picture of its own in the pictures folder, never over the
# one before, and the banner says so.
set -euo pipefail
folivo=$1
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
# KEEP=1 leaves the work folder for a look after a failure.
trap '[ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
export HOME=$work/me FOLIVO_HOME=$work/home FOLIVO_PICTURES=$work/pictures
mkdir -p "$HOME" "$FOLIVO_PICTURES"
/usr/bin/python3 "$here/console_fixtures.py" "$HOME"
pdftoppm -jpeg -r 72 -singlefile "$HOME/page.pdf" "$HOME/photo"

fail() { echo "FAILED: $*" >&2; cat "$work/out" >&2; exit 1; }

cat > "$work/road" <<SCRIPT
open ~/photo.jpg
tap Use
tap Save
tap New Document
row 0.0
tap Export
screen
tap Camera Roll
screen
tap Export
tap Camera Roll
quit
SCRIPT
"$folivo" < "$work/road" > "$work/out" 2> "$work/err" || fail "the app ended with $?"

grep -Fxq '    [ ] Row 0.0 "Format" "JPEG" >' "$work/out" || fail "a page is not offered as JPEG"
grep -q '^    \[ \] Row 1\.[0-9]* "Camera Roll"$' "$work/out" || fail "the export sheet does not offer Camera Roll"
[ "$(grep -Fc 'tap: Camera Roll' "$work/out")" -eq 2 ] || fail "Camera Roll was not chosen twice"
grep -q 'Label "Exported ".*" to Camera Roll\."' "$work/out" || fail "no banner for the export"
pictures=("$FOLIVO_PICTURES"/*)
[ "${#pictures[@]}" -eq 2 ] || fail "${#pictures[@]} pictures in the folder, not 2: ${pictures[*]}"
for picture in "${pictures[@]}"; do
  case "$picture" in *.jpg) ;; *) fail "$picture is not named as a JPEG" ;; esac
  [ "$(head -c 3 "$picture" | od -An -tx1 | tr -d ' \n')" = "ffd8ff" ] || fail "$picture is not a JPEG"
done
cmp -s "${pictures[0]}" "${pictures[1]}" || fail "the two exports of one page differ"
echo "camera roll: ${pictures[*]##*/}"
