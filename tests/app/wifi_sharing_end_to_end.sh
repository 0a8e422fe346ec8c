#!/usr/bin/env bash
# Wi-Fi sharing as a person uses it from the console, with the server on 127.0.0.1 only: the switch
# starts it and the screen gives address and port (also with the menu row chosen a second time while
# the screen shows); curl lists the documents and downloads one as a whole PDF with its type;
# requests that try to leave the shared folders get 404; without Wi-Fi the switch flips back;
# leaving the screen stops the server. The app reads its commands from a pipe so that curl runs
# between them; after each command a marker (an unknown command) shows when the app is done with it.
set -euo pipefail
folivo=$1
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
app=""
cleanup() {
  exec 3>&- 2>/dev/null || true
  [ -n "$app" ] && kill "$app" 2>/dev/null || true
  [ -n "${KEEP:-}" ] || rm -rf "$work"
}
trap cleanup EXIT
export HOME=$work/me FOLIVO_HOME=$work/home
mkdir -p "$HOME"
/usr/bin/python3 "$here/console_fixtures.py" "$HOME"

fail() { echo "FAILED: $*" >&2; cat "$work/out" >&2; tail -20 "$work/err" >&2; exit 1; }

# A data root of the app's own, then the listening address in its preferences.
echo quit | "$folivo" > /dev/null 2>&1
prefs=$FOLIVO_HOME/Library/Preferences/com.folivo.scan.plist
/usr/bin/python3 - "$prefs" <<'PY'
import sys
path = sys.argv[1]
text = open(path).read()
text = text.replace("<dict>", "<dict>\n\t\t<key>WifiSharingListenAddress</key>\n\t\t<string>127.0.0.1</string>", 1)
open(path, "w").write(text)
PY
grep -q WifiSharingListenAddress "$prefs" || fail "the setting did not go into $prefs"

mkfifo "$work/in"
"$folivo" < "$work/in" > "$work/out" 2> "$work/err" &
app=$!
exec 3> "$work/in"
marker=0
send() {
  marker=$((marker + 1))
  printf '%s\nsync-%d\n' "$1" "$marker" >&3
  for _ in $(seq 1 1200); do
    grep -Fq "unknown command \"sync-$marker\"" "$work/out" && return 0
    kill -0 "$app" 2>/dev/null || fail "the app ended during \"$1\""
    sleep 0.1
  done
  fail "no end of \"$1\" within two minutes"
}
# The address and port the screen shows last.
shown_port() { grep -o 'visit http://127\.0\.0\.1:[0-9]*' "$work/out" | tail -1 | cut -d: -f3; }

cp "$HOME/letter.pdf" "$HOME/letter-copy.pdf"
send "open ~/letter.pdf"
send "open ~/letter-copy.pdf"
send "network wifi"
send "menu"
send "tap Wi-Fi Sharing"
# Chosen again while it shows: a new screen takes its place, and the old one's going must not take
# the new one's files with it.
send "menu"
send "tap Wi-Fi Sharing"
send "tap Wi-Fi Sharing"
send "screen"
grep -Fxq '      Switch on' "$work/out" || fail "the switch is not on"
port=$(shown_port)
[ -n "$port" ] || fail "no address and port on the screen"

list=$(curl -s --max-time 30 "http://127.0.0.1:$port/files")
# Two letters: the second one's name (the same title and, maybe, the same second) may be numbered.
names=$(/usr/bin/python3 - "$list" <<'PY'
import re, sys
body = sys.argv[1]
entry = r"\{'name':'((?:[^'\\]|\\.)*)', 'id':(\d+)\}"
if not re.fullmatch(r"\[%s(,%s)*\]" % (entry, entry), body):
    sys.exit(1)
for name, _ in re.findall(entry, body):
    print(name.replace("\\'", "'"))
PY
) || fail "the list reads $list"
[ "$(echo "$names" | wc -l)" = 2 ] || fail "the list reads $list"
while IFS= read -r name; do
  [[ "$name" =~ ^Letter\ \([0-9-]+\ [0-9]{6}\)(\ 2)?\.pdf$ ]] || fail "a listed name reads $name"
  encoded=$(/usr/bin/python3 -c 'import sys, urllib.parse; print(urllib.parse.quote(sys.argv[1]))' "$name")
  status=$(curl -s --max-time 60 -D "$work/head" -o "$work/shared.pdf" -w '%{http_code}' "http://127.0.0.1:$port/files/$encoded")
  [ "$status" = 200 ] || fail "the download of $name answered $status"
  pdfinfo "$work/shared.pdf" | grep -q '^Pages: *2$' || fail "$name is not the two-page letter"
  grep -iq '^Content-Type: application/pdf' "$work/head" || fail "the head of $name reads $(cat "$work/head")"
  grep -iq "^Content-Length: $(stat -c %s "$work/shared.pdf")" "$work/head" || fail "$name did not come whole"
done <<< "$names"

for target in /../../etc/passwd /%2e%2e/%2e%2e/etc/passwd /files/..%2f..%2fetc%2fpasswd /files/%00 \
              /files/../../etc/passwd /..%5c..%5cetc/passwd; do
  status=$(curl -s --max-time 30 --path-as-is -o "$work/answer" -w '%{http_code}' "http://127.0.0.1:$port$target")
  [ "$status" = 404 ] || fail "$target answered $status"
  if grep -q 'root:' "$work/answer"; then fail "$target gave the password file"; fi
done
[ "$(curl -s --max-time 30 -o /dev/null -w '%{http_code}' "http://127.0.0.1:$port/")" = 200 ] || fail "no page at /"

# No Wi-Fi: switching on flips back with the Wi-Fi footer.
send "network none"
send "tap Wi-Fi Sharing"
send "tap Wi-Fi Sharing"
send "screen"
tail -3 "$work/out" | grep -Fq 'Label "Please turn on Wifi to use Wifi sharing"' || fail "no Wi-Fi footer"
curl -s --max-time 10 -o /dev/null "http://127.0.0.1:$port/files" && fail "the server still answers after switching off"

# Back on Wi-Fi, then leaving the screen stops the server.
send "network wifi"
send "tap Wi-Fi Sharing"
send "screen"
port=$(shown_port)
[ "$(curl -s --max-time 30 -o /dev/null -w '%{http_code}' "http://127.0.0.1:$port/files")" = 200 ] || fail "no list after switching on again"
send "menu"
send "tap Documents"
curl -s --max-time 10 -o /dev/null "http://127.0.0.1:$port/files" && fail "the server still answers after the screen went"

echo quit >&3
exec 3>&-
wait "$app" || fail "the app ended with $?"
app=""
echo "wifi sharing: listed and downloaded $(echo "$names" | paste -sd, -) on port $port"
