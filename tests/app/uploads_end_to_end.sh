#!/usr/bin/env bash
# My Uploads and auto-upload through the console: a scan saved off the network waits in the pending
# file across a restart and goes out on Wi-Fi as an Email record with its PDF; an upload cut off by
# the end of the app shows as a temporary error, is retried on the same record, and Clear empties
# the list. The waits are the auto-upload's own 5-second tick.
set -euo pipefail
folivo=$1
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap '[ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
export HOME=$work/me FOLIVO_HOME=$work/home
mkdir -p "$HOME"
/usr/bin/python3 "$here/console_fixtures.py" "$HOME"
pdftoppm -jpeg -r 72 -singlefile "$HOME/page.pdf" "$HOME/photo"

fail() { echo "FAILED: $*" >&2; exit 1; }
run() { "$folivo" < "$1" > "$2" 2> "$2.err" || fail "the app ended with $? on $1"; }
sql() { /usr/bin/python3 -c 'import sqlite3, sys; c = sqlite3.connect(sys.argv[1]); r = c.execute(sys.argv[2]).fetchall(); c.commit(); print("\n".join("|".join("" if v is None else str(v) for v in row) for row in r))' "$FOLIVO_HOME/Documents/Archive.sqlite" "$1"; }
pending() { /usr/bin/python3 -c '
import plistlib, sys
d = plistlib.load(open(sys.argv[1], "rb"))
o = d["$objects"]
root = o[d["$top"]["root"].data]
print(len(root["NS.objects"]))' "$FOLIVO_HOME/Documents/pendingAutoUploads-350"; }

# --- Auto-upload: saved off the network, pending across a restart, sent on Wi-Fi.
echo quit > "$work/first"
run "$work/first" "$work/first.out"
/usr/bin/python3 -c '
import plistlib, sys
p = sys.argv[1]
d = plistlib.load(open(p, "rb"))
d["EmailEngineAutoUploadDirectoryEnabled"] = True
plistlib.dump(d, open(p, "wb"))' "$FOLIVO_HOME/Library/Preferences/com.folivo.scan.plist"
printf 'network none\nopen ~/photo.jpg\ntap Use\ntap Save\ntap New Document\nwait 7\nquit\n' > "$work/offline"
run "$work/offline" "$work/offline.out"
[ "$(pending)" = 1 ] || fail "the saved document is not pending"
[ -z "$(sql 'SELECT COUNT(*) FROM Export WHERE 1' | grep -v '^0$')" ] || fail "a record was made off the network"
printf 'network cellular\nwait 7\nquit\n' > "$work/cellular"
run "$work/cellular" "$work/cellular.out"
[ "$(pending)" = 1 ] || fail "a document was taken on cellular"
printf 'network bluetooth\nnetwork wifi\nwait 12\nquit\n' > "$work/online"
run "$work/online" "$work/online.out"
grep -Fxq 'usage: network [wifi|cellular|none|system]' "$work/online.out" || fail "a wrong network word got no usage line"
[ "$(pending)" = 0 ] || fail "the document is still pending on Wi-Fi"
records=$(sql 'SELECT name, status FROM Export')
[ "$records" = "Email|0" ] || fail "expected one delivered Email record, got: $records"
[ "$(sql 'SELECT Export.title = Document.name FROM Export, Document')" = 1 ] || fail "the record is not titled with the document's name"
pdfinfo "$FOLIVO_HOME"/Library/Caches/Exports/*-PDFSizeActual.pdf > /dev/null || fail "the uploaded PDF does not open"

# --- My Uploads: an upload cut off, retried on the same record, then cleared.
sql 'UPDATE Export SET status=1' > /dev/null
printf 'menu\nscreen\ntap Uploads\nscreen\nrow 0\nscreen\ntap Retry\nwait 3\nscreen\nquit\n' > "$work/retry"
run "$work/retry" "$work/retry.out"
out=$work/retry.out
grep -Fq 'BadgeView "1"' "$out" || fail "the menu shows no failed-upload badge"
grep -Fq '"My Uploads"' "$out" || fail "My Uploads did not open"
grep -Fq 'Label "Temporary error"' "$out" || fail "the cut-off upload is not a temporary error"
grep -Fq '[Retry] [Settings] [Remove (destructive)] [Cancel (cancel)]' "$out" || fail "the failed row does not offer Retry, Settings, Remove, Cancel"
grep -Fq 'Label "Successful!"' "$out" || fail "the retry did not succeed"
[ "$(sql 'SELECT COUNT(*), status, COALESCE(errorMessage, "NULL") FROM Export')" = "1|0|NULL" ] || fail "the retry did not reuse the record"
printf 'menu\ntap Uploads\ntap Clear\nscreen\nquit\n' > "$work/clear"
run "$work/clear" "$work/clear.out"
grep -Fq "Follow your documents' upload progress here." "$work/clear.out" || fail "the cleared list shows no empty-state text"
[ "$(sql 'SELECT COUNT(*) FROM Export')" = 0 ] || fail "Clear left a record"
echo "uploads end to end: passed"
