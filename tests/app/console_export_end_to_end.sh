#!/usr/bin/env bash
# The roads of an export through the console, on a fresh data root with recording `lp` and
# `xdg-open` first on the PATH: a scanned page mailed as a PDF (one attachment holding the stored
# page byte for byte, one "Email" record, "Email" first in the plug-in order); the page opened as a
# JPEG in the default application (the built file stays in the cache); copied into a picked folder;
# posted to a social network once the device has an account; a fax without the fax application
# (the store page, closed with Done); and a mail that cannot go, which leaves its composer open.
set -euo pipefail
folivo=$1
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
# KEEP=1 leaves the work folder for a look after a failure.
trap '[ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
export HOME=$work/me FOLIVO_HOME=$work/home
mkdir -p "$HOME" "$work/bin" "$work/opened" "$work/shelf"
/usr/bin/python3 "$here/console_fixtures.py" "$HOME"
pdftoppm -r 100 -jpeg -singlefile "$HOME/page.pdf" "$HOME/photo"

# The programs record their arguments, and keep what they were handed.
for program in lp xdg-open; do
  cat > "$work/bin/$program" <<SCRIPT
#!/bin/sh
for a in "\$@"; do echo "\$a"; done >> "$work/$program.log"
for a in "\$@"; do [ -f "\$a" ] && cp "\$a" "$work/opened/"; done
exit 0
SCRIPT
  chmod +x "$work/bin/$program"
done
export PATH=$work/bin:$PATH

fail() { echo "FAILED: $*" >&2; exit 1; }
run() { "$folivo" < "$1" > "$2" 2> "$2.err" || fail "the app ended with $? on $1"; }
# The export records, newest first, as NAME:STATUS (0 is done).
records() {
  /usr/bin/python3 - "$FOLIVO_HOME/Documents/Archive.sqlite" <<'PY'
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
print(" ".join("%s:%s" % row for row in db.execute('select "name", "status" from "Export" order by Z_PK desc')))
PY
}

# --- A scan, then a restart.
cat > "$work/scan" <<'SCRIPT'
open ~/photo.jpg
tap Use
tap Save
tap New Document
quit
SCRIPT
run "$work/scan" "$work/scan.out"
page=$(find "$FOLIVO_HOME/Documents/documents" -name '*-page.jpg')
[ "$(echo "$page" | wc -l)" -eq 1 ] || fail "not one stored page"

# --- Mailed as a PDF.
cat > "$work/mail" <<'SCRIPT'
row 0
tap Export
screen
tap Email
wait 3
screen
tap Send
quit
SCRIPT
run "$work/mail" "$work/mail.out"
out=$work/mail.out
grep -q 'Format.*PDF' "$out" || { cat "$out"; fail "the sheet does not show Format PDF"; }
grep -q 'Row 1\.[0-9]* .*"Email"' "$out" || fail "the sheet has no Email row"
grep -Fxq 'tap: Send' "$out" || fail "the mail was not sent"
mails=$(ls "$FOLIVO_HOME"/Outbox/mail-*.eml)
[ "$(echo "$mails" | wc -l)" -eq 1 ] || fail "not one mail"
/usr/bin/python3 - "$mails" "$page" "$work/attached.pdf" <<'PY' || fail "the mail's attachment"
import email, sys
from email import policy
message = email.message_from_binary_file(open(sys.argv[1], "rb"), policy=policy.default)
assert message["Subject"].startswith("[Scan] "), message["Subject"]
name = message["Subject"][len("[Scan] "):]
attachments = list(message.iter_attachments())
assert len(attachments) == 1, len(attachments)
attachment = attachments[0]
assert attachment.get_content_type() == "application/pdf", attachment.get_content_type()
# The file is named by the document, with the characters a file name cannot hold replaced.
expected = "".join("-" if c in "\\/:" else c for c in name) + ".pdf"
assert attachment.get_filename() == expected, (attachment.get_filename(), expected)
pdf = attachment.get_content()
assert open(sys.argv[2], "rb").read() in pdf, "the stored page is not in the PDF byte for byte"
open(sys.argv[3], "wb").write(pdf)
open(sys.argv[3] + ".name", "w").write(name)
PY
qpdf --check "$work/attached.pdf" > /dev/null || fail "qpdf finds the PDF broken"
pdfinfo "$work/attached.pdf" | grep -q '^Creator: *Folivo Scan$' || fail "the PDF's Creator"
[ "$(pdfinfo "$work/attached.pdf" | sed -n 's/^Title: *//p')" = "$(cat "$work/attached.pdf.name")" ] || fail "the PDF's Title"
[ "$(records)" = "Email:0" ] || fail "the records are \"$(records)\", not one Email"
/usr/bin/python3 - "$FOLIVO_HOME/Library/Preferences/com.folivo.scan.plist" <<'PY' || fail "Email does not lead the plug-in order"
import plistlib, sys
order = plistlib.load(open(sys.argv[1], "rb"))["newPluginOrder"]
assert order.startswith("Email:"), order
PY

# --- The page as a JPEG, opened in the default application; then copied into a folder.
cat > "$work/open" <<SCRIPT
row 0
row 0
tap Export
tap Format
tap JPEG
scroll bottom
tap Open in...
wait 3
tap Default Application
tap Export
tap Cloud Drive
screen --png $work/picker.png
screen
pick $work/nowhere
pick $work/shelf
quit
SCRIPT
run "$work/open" "$work/open.out"
out=$work/open.out
opened=$(grep '\.jpg$' "$work/xdg-open.log" || true)
[ "$(echo "$opened" | wc -l)" -eq 1 ] && [ -n "$opened" ] || fail "xdg-open was not handed one JPEG: $(cat "$work/xdg-open.log")"
case "$(basename "$opened")" in *"page #0.jpg") ;; *) fail "the JPEG is not named by the page title: $opened" ;; esac
[ "$(head -c 3 "$work/opened/$(basename "$opened")" | od -An -tx1 | tr -d ' \n')" = "ffd8ff" ] || fail "the opened file is no JPEG"
ls "$FOLIVO_HOME"/Library/Caches/Exports/*-PDFSizeActual.jpg > /dev/null || fail "the built JPEG left the cache"
grep -q "pick: no such folder: $work/nowhere" "$out" || fail "a missing folder was not told"
grep -q "pick: picked $work/shelf" "$out" || fail "the folder was not picked"
[ "$(ls "$work/shelf" | wc -l)" -eq 1 ] || fail "not one file in the picked folder"
cmp -s "$work/shelf/"* "$work/opened/$(basename "$opened")" || fail "the folder's copy differs from the file handed over"
[ "$(records)" = "CloudDrive:0 OtherApps:0 Email:0" ] || fail "the records are \"$(records)\""

# --- Social: none without an account; with one, a post file. A fax: the store page, closed.
cat > "$work/social" <<'SCRIPT'
row 0
row 0
tap Export
scroll bottom
tap Facebook
screen
tap OK
accounts facebook alice
tap Export
scroll bottom
tap Facebook
screen
tap Text
type Our receipt
tap Post
tap Export
tap Send as Fax
screen
tap OK
screen
tap Done
screen
quit
SCRIPT
run "$work/social" "$work/social.out"
out=$work/social.out
grep -q 'Facebook Account Not Configured' "$out" || fail "no alert without an account"
grep -Fxq 'accounts: facebook alice' "$out" || fail "the account was not added"
posts=$(ls "$FOLIVO_HOME"/Outbox/post-*.eml 2>/dev/null || true)
[ "$(echo "$posts" | grep -c .)" -eq 1 ] || fail "not one post file"
grep -q '^Service: Facebook' "$posts" && grep -q '^Account: alice' "$posts" && grep -q 'Our receipt' "$posts" \
  && grep -q 'image/jpeg' "$posts" || fail "the post file lacks its service, account, text or picture"
grep -q 'Please Install Folivo Fax' "$out" || fail "no fax alert"
grep -q 'App Store' "$out" || fail "no store page"
grep -q 'Done' "$out" || fail "the store page has no Done"
[ "$(records)" = "CloudDrive:0 OtherApps:0 Email:0" ] || fail "social or fax made a record: \"$(records)\""

# --- A subject with a line break: the composer stays, with the reason; nothing recorded.
printf 'row 0\ntap Export\ntap Email\ntap Subject\ntype Two\rlines\ntap Send\nscreen\ntap OK\nscreen\ntap Cancel\nquit\n' > "$work/broken"
run "$work/broken" "$work/broken.out"
out=$work/broken.out
grep -q 'Error while exporting' "$out" || fail "no error over the composer"
grep -q 'line break' "$out" || fail "the reason was not shown"
grep -q '^Screen: MFComposeSheet' "$out" || fail "the composer did not stay"
[ "$(ls "$FOLIVO_HOME"/Outbox/mail-*.eml | wc -l)" -eq 1 ] || fail "a broken mail was written"
[ "$(records)" = "CloudDrive:0 OtherApps:0 Email:0" ] || fail "a failed mail made a record: \"$(records)\""
if grep -q 'still busy' "$work"/*.out; then fail "a command did not settle"; fi
echo "console export end to end: ok"
