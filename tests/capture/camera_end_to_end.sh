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
cat > "$work/script" <<SCRIPT
shutter
camera
wait 1
screen
camera
shutter
wait 2
screen
tap Use
wait 2
screen
quit
SCRIPT

"$folivo" --camera "$work/frames" --script "$work/script" > "$work/out" 2> "$work/err"
cat "$work/out"

fail() { echo "FAILED: $*" >&2; cat "$work/err" >&2; exit 1; }
grep -q '^shutter: no camera is ready for a photo' "$work/out" || fail "a shutter press reached a camera that is not there"
grep -q '^camera: tapped "Scan from camera"' "$work/out" || fail "the camera did not open"
grep -q '^Screen: CaptureViewController' "$work/out" || fail "no capture screen"
grep -q 'Button "Take Photo"' "$work/out" || fail "no shutter button"
grep -q '^camera: the scan button cannot be reached' "$work/out" || fail "a second camera was opened"
grep -q '^shutter: pressed' "$work/out" || fail "the volume key did not reach the camera"
grep -q 'Taking photo using volume button' "$work/err" || fail "the volume key did not take the photo"
grep -q '^Screen: ReviewViewController' "$work/out" || fail "no review screen"
grep -q 'Button "Retake"' "$work/out" || fail "the embedded review screen offers no retake"
grep -q 'Did scan and crop image: <Image .* with post-processing type: ' "$work/err" || fail "the page did not reach the camera's delegate"
grep -q 'Picked page: <Image .* with post-processing type: ' "$work/err" || fail "the page did not reach the list"
grep -q 'SCAN  source=camera' "$work/home/Library/Caches/Analytics/events.txt" || fail "no SCAN event for the camera"
grep -q 'Setting <Image .*size {1200, 1600}' "$work/err" || fail "the photo was not turned upright"
grep '^Screen:' "$work/out" | tail -n 1 | grep -q '^Screen: NewPageViewController' || fail "the camera did not close onto the new-page screen"
echo "camera end to end: ok"
