#!/usr/bin/env bash
# A scanned document exported as PDF to a WebDAV server (lighttpd) and to an FTP server (pyftpdlib),
# both started here on 127.0.0.1, as a person does it in the console: sign in from the settings
# form under "Export Plugins", export from the document, pick the folder in the picker, Send. The
# PDF lands in the picked folder on the server's disk by the time Send answers, a quit right after
# Send cuts no upload off, the export record says so, and neither password is found outside the
# keychain file.
set -euo pipefail
folivo=$1
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../support/console_session.sh"
work=$(mktemp -d)
servers=()
cleanup() {
  for pid in "${servers[@]}"; do kill "$pid" 2> /dev/null || true; done
  [ -n "${session_pid:-}" ] && kill "$session_pid" 2> /dev/null || true
  [ -n "${KEEP:-}" ] || rm -rf "$work"
}
trap cleanup EXIT
export HOME=$work/me FOLIVO_HOME=$work/home
mkdir -p "$HOME"

skip() { echo "skipped: $*"; exit 0; }
[ -x /usr/sbin/lighttpd ] && [ -e /usr/lib/lighttpd/mod_webdav.so ] || skip "lighttpd with mod_webdav is not installed"
/usr/bin/python3 -c 'import pyftpdlib' 2> /dev/null || skip "python3-pyftpdlib is not installed"

fail() {
  echo "FAILED: $*" >&2
  [ -n "${session_dir:-}" ] && { tail -60 "$session_dir/out" >&2; grep -E ' (error|warning) ' "$session_dir/err" | tail -20 >&2; }
  exit 1
}
free_port() { /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
wait_port() {
  local deadline=$(($(date +%s) + $(session_patience)))
  until (exec 3<> "/dev/tcp/127.0.0.1/$1") 2> /dev/null; do
    [ "$(date +%s)" -lt "$deadline" ] || fail "nothing listens on port $1"
    sleep 0.05
  done
}

# WebDAV: lighttpd with Digest, its folders Inbox and Scans.
dav_port=$(free_port)
mkdir -p "$work/www/dav/Inbox" "$work/www/dav/Scans"
printf 'anna:files:%s\n' "$(printf 'anna:files:dav-pass-7431' | md5sum | cut -d' ' -f1)" > "$work/htdigest"
cat > "$work/lighttpd.conf" <<CONF
server.document-root = "$work/www"
server.bind = "127.0.0.1"
server.port = $dav_port
server.errorlog = "$work/lighttpd.log"
server.modules = ("mod_webdav", "mod_auth", "mod_authn_file")
webdav.activate = "enable"
webdav.is-readonly = "disable"
auth.backend = "htdigest"
auth.backend.htdigest.userfile = "$work/htdigest"
auth.require = ("/" => ("method" => "digest", "realm" => "files", "require" => "valid-user"))
CONF
/usr/sbin/lighttpd -D -f "$work/lighttpd.conf" > "$work/lighttpd.out" 2>&1 &
servers+=($!)

# FTP: pyftpdlib with a login, its folders A and b.
ftp_port=$(free_port)
mkdir -p "$work/ftp/A" "$work/ftp/b"
/usr/bin/python3 -m pyftpdlib -i 127.0.0.1 -p "$ftp_port" -d "$work/ftp" -u bob -P ftp-pass-9262 -w > "$work/ftp.log" 2>&1 &
servers+=($!)
wait_port "$dav_port"
wait_port "$ftp_port"

/usr/bin/python3 "$here/console_fixtures.py" "$HOME"
pdftoppm -jpeg -r 72 -singlefile "$HOME/page.pdf" "$HOME/photo"
# The picker's time limit on a folder listing is a timer that the console counts as work under way,
# so each listing's command answers only when it ends: 10 s, ample for a server on loopback.
echo quit | "$folivo" > /dev/null 2>&1
prefs=$FOLIVO_HOME/Library/Preferences/com.folivo.scan.plist
/usr/bin/python3 - "$prefs" <<'PY'
import sys
path = sys.argv[1]
text = open(path).read()
text = text.replace("<dict>", "<dict>\n\t\t<key>FolderListTimeLimit</key>\n\t\t<real>10</real>", 1)
open(path, "w").write(text)
PY
grep -q FolderListTimeLimit "$prefs" || fail "the time limit did not go into $prefs"
session_start "$work" "$folivo"

do_() { session_answer "$1" > "$work/last" || fail "no answer to \"$1\""; }
expect() { session_says "$1" "$2" || fail "\"$1\" did not answer $2"; }
# row_titled SECTION TITLE: the row of that title in the section, from the screen. (The answer goes
# through a file: a session command inside $(...) would lose the session's count of its markers.)
row_titled() {
  do_ screen
  row=$(grep -oE "Row $1\.[0-9]+ \"$2\"" "$work/last" | head -1 | cut -d' ' -f2 || true)
}

# sign_in NAME HOST PORT LOGIN PASSWORD: from the side menu's settings, the plug-in's row under
# "Export Plugins", found by its title (`tap` scrolls the list to a row below the screen's edge).
sign_in() {
  do_ menu
  session_until_not "tap Settings" '^tap: nothing' > /dev/null || fail "the menu shows no Settings"
  do_ "tap $1"
  expect screen "^Screen: .*ExportSettingsViewController \"$1\""
  local name=$1
  do_ "tap Host"; do_ "type $2"
  if [ -n "$3" ]; then do_ "tap Port"; do_ "type $3"; fi
  do_ "tap Your login"; do_ "type $4"
  do_ "tap Your password"; do_ "type $5"
  expect screen 'Text field "\*+" placeholder "Your password"'
  session_answer "screen --png $work/$name-form.png" > /dev/null
  do_ "tap Login"
  expect screen "Footer \"$name login info is saved\.\""
  expect screen 'Row 0\.0 "Clear login"'
  do_ "tap Back"
  do_ "tap Done"
  do_ menu
}

# export_to NAME FOLDER [FILENAME]: the new document's export sheet, the plug-in, the file's name
# when one is given (else the document's own), the folder, Send.
export_to() {
  session_until screen '^Screen: DocumentViewController' > /dev/null || fail "the document is not on screen"
  do_ "tap Export"
  session_until_not "tap $1" '^tap: nothing' > /dev/null || fail "the export sheet does not offer $1"
  expect screen "Row 0\.0 FormEntryCell \"Filename\""
  if [ -n "${3:-}" ]; then
    do_ "tap Filename"; do_ erase; do_ "type $3"
  fi
  local row
  do_ "row 0.1"
  session_until screen "Row 0\.[0-9]+ \"$2\"" > /dev/null || fail "the picker does not list $2"
  row_titled 0 "$2"
  do_ "row $row"
  expect screen "^Screen: ExportDirectoryPickerViewController \"$2\""
  do_ "tap Select"
  expect screen "Row 0\.1 \"Folder\" \"$2\""
  do_ "tap Send"
}

do_ "open ~/photo.jpg"
do_ "tap Use"
do_ "tap Save"
do_ "tap New Document"
sign_in WebDAV "http://127.0.0.1:$dav_port/dav" "" anna dav-pass-7431
# The name typed into the form is the name the file lands under, and nothing goes up under the
# document's own name. `tap Send` answers once the delivery has ended: the file is there, no waiting.
export_to WebDAV Scans "Renamed Scan"
[ "$(ls "$work/www/dav/Scans")" = "Renamed Scan.pdf" ] ||
  fail "WebDAV holds \"$(ls "$work/www/dav/Scans")\", not Renamed Scan.pdf, when Send answered"

sign_in FTP 127.0.0.1 "$ftp_port" bob ftp-pass-9262
export_to FTP b
# Quitting right after Send cuts no upload off: the record says done, the file is whole.
session_end || fail "the app ended with $?"

for pdf in "$work"/www/dav/Scans/*.pdf "$work"/ftp/b/*.pdf; do
  pdfinfo "$pdf" > /dev/null 2>&1 || fail "$pdf is not a whole PDF"
done

# The upload list comes later; the store's export records say where each file went.
store=$FOLIVO_HOME/Documents/Archive.sqlite
records() { sqlite3 "$store" "select name || ' ' || status || ' ' || json_extract(dictionary, '\$.options.destinationID') || ' ' || title from Export order by Z_PK"; }
records | grep -q '^WebDav 0 /dav/Scans/\? Renamed Scan$' || { records >&2; fail "no finished WebDAV record of Renamed Scan for Scans"; }
records | grep -q '^FTP 0 /b/\? ' || { records >&2; fail "no finished FTP record for b"; }
for secret in dav-pass-7431 ftp-pass-9262; do
  found=$(grep -rlF "$secret" "$FOLIVO_HOME" "$session_dir/out" "$session_dir/err" | grep -v '/Library/Keychains/' || true)
  [ -z "$found" ] || fail "the password $secret is in $found"
done
echo "server exports: $(cd "$work" && ls www/dav/Scans/*.pdf ftp/b/*.pdf | tr '\n' ' ')"
