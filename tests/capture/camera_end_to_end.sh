#!/usr/bin/env bash
# The camera from the console: a folder of pictures as the camera's view, the camera opened, the
# volume key as shutter, the page accepted on the review screen and handed on.
set -euo pipefail
folivo=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export FOLIVO_HOME=$work/home
mkdir "$work/frames"
# A light page on a dark table, 1600 × 1200 as the sensor sees it.
python3 - "$work/frames/page.png" <<'PY'
import struct, sys, zlib
w, h = 1600, 1200
dark, light = bytes((50, 60, 70)), bytes((240, 240, 235))
page = b"\0" + dark * 400 + light * 800 + dark * 400
table = b"\0" + dark * w
raw = table * 200 + page * 800 + table * 200
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
with open(sys.argv[1], "wb") as out:
    out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
              + chunk(b"IDAT", zlib.compress(raw, 1)) + chunk(b"IEND", b""))
PY
. "$(dirname "$0")/../support/console_session.sh"
fail() { echo "FAILED: $*" >&2; cat "$session_dir/err" >&2; exit 1; }
transcript() { cat "$session_dir/out"; }

session_start "$work" "$folivo" --camera "$work/frames"
session_says shutter '^shutter: no camera is ready for a photo' || fail "a shutter press reached a camera that is not there"
session_says camera '^camera: tapped "Scan from camera"' || fail "the camera did not open"
capture=$(session_until screen '^Screen: CaptureViewController') || fail "no capture screen"
grep -q 'Button "Take Photo"' <<< "$capture" || fail "no shutter button"
session_says camera '^camera: the scan button cannot be reached' || fail "a second camera was opened"
# The camera takes a moment to be ready; until then a press finds none.
session_until shutter '^shutter: pressed' > /dev/null || fail "the volume key did not reach the camera"
review=$(session_until screen '^Screen: ReviewViewController') || fail "no review screen"
grep -q 'Button "Retake"' <<< "$review" || fail "the embedded review screen offers no retake"
session_until_not 'tap Use' '^tap: nothing titled' > /dev/null || fail "no Use button on the review screen"
session_until screen '^Screen: NewPageViewController' > /dev/null || fail "the camera did not close onto the new-page screen"
session_end || fail "the app did not end cleanly"
transcript

err=$session_dir/err
grep -q 'Taking photo using volume button' "$err" || fail "the volume key did not take the photo"
grep -q 'Did scan and crop image: <Image .* with post-processing type: ' "$err" || fail "the page did not reach the camera's delegate"
grep -q 'Picked page: <Image .* with post-processing type: ' "$err" || fail "the page did not reach the list"
grep -q 'SCAN  source=camera' "$work/home/Library/Caches/Analytics/events.txt" || fail "no SCAN event for the camera"
grep -q 'Setting <Image .*size {1200, 1600}' "$err" || fail "the photo was not turned upright"
echo "camera end to end: ok"
