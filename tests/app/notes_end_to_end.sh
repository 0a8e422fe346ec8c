#!/usr/bin/env bash
# The note and receipt services through the console against the stand-in services on 127.0.0.1:
# signing in to both from the settings (Allow), a page sent to a notebook with a chosen tag and the
# description "Tax & receipts", a receipt with merchant, amount and currency; the stand-ins record
# both, the store keeps two done records, and no log file holds the sign-on value or a secret.
set -euo pipefail
folivo=$1
fakeservices=$2
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
source "$here/../support/fake_service.sh"
cleanup() {
    fake_stop_all
    [ -n "${KEEP:-}" ] || rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }

fake_start evernote "$work/evernote"
fake_start expensify "$work/expensify"
evernote=$(fake_port "$work/evernote") || fail "no stand-in note service"
expensify=$(fake_port "$work/expensify") || fail "no stand-in receipt service"

export HOME=$work/me FOLIVO_HOME=$work/home
mkdir -p "$HOME"
/usr/bin/python3 "$here/console_fixtures.py" "$HOME"
pdftoppm -r 100 -jpeg -singlefile "$HOME/page.pdf" "$HOME/photo"
run() { "$folivo" < "$1" > "$1.out" 2> "$1.err" || fail "the app ended with $? on $1"; }

printf 'open ~/photo.jpg\ntap Use\ntap Save\ntap New Document\nquit\n' > "$work/scan"
run "$work/scan"
/usr/bin/python3 - "$FOLIVO_HOME/Library/Preferences/com.folivo.scan.plist" "$evernote" "$expensify" <<'PY'
import plistlib, sys
path, evernote, expensify = sys.argv[1:]
settings = plistlib.load(open(path, "rb"))
settings.update(EvernoteBaseURL="http://127.0.0.1:" + evernote, EvernoteConsumerKey="folivoa",
                EvernoteConsumerSecret="0123456789abcdef", ExpensifyBaseURL="http://127.0.0.1:" + expensify,
                ExpensifyKey="603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
                ExpensifyIV="000102030405060708090a0b0c0d0e0f", ExpensifyPartnerPassword="0123456789abcdef0123")
plistlib.dump(settings, open(path, "wb"))
PY

cat > "$work/signin" <<'SCRIPT'
menu
tap Settings
tap Evernote
tap Login
wait 3
tap Allow
wait 3
screen
tap Back
tap Expensify
tap Login
wait 3
tap Allow
wait 3
screen
quit
SCRIPT
run "$work/signin"
[ "$(grep -c 'Row 0.0 "Clear login"' "$work/signin.out")" -eq 2 ] || { cat "$work/signin.out"; fail "not signed in to both"; }

cat > "$work/send" <<'SCRIPT'
row 0
tap Export
tap Evernote
wait 3
tap Tags
tap tax
tap Done
tap Description
row 0.0
type Tax & receipts
tap Back
screen
tap Send
wait 5
tap Export
scroll bottom
tap Expensify
wait 2
tap Merchant
type Corner Café
tap Amount
erase
type 12.34
tap Currency
tap EUR
tap Back
screen
tap Send
wait 5
quit
SCRIPT
run "$work/send"
grep -q 'Text field "12.34" suffix " EUR"' "$work/send.out" || { cat "$work/send.out"; fail "the amount does not show its currency"; }

for _ in $(seq 1 100); do
    [ -s "$work/evernote/evernote/notes.jsonl" ] && [ -s "$work/expensify/expensify/receipts.jsonl" ] && break
    sleep 0.1
done
/usr/bin/python3 - "$work" <<'PY' || fail "what the stand-ins recorded"
import json, sys
work = sys.argv[1]
notes = [json.loads(l) for l in open(work + "/evernote/evernote/notes.jsonl")]
assert len(notes) == 1, notes
note = notes[0]
assert "Tax &amp; receipts" in note["content"], note["content"]
assert sorted(note["tagNames"]) == ["tax"], note["tagNames"]
assert note["notebookGuid"], note
receipts = [json.loads(l) for l in open(work + "/expensify/expensify/receipts.jsonl")]
assert len(receipts) == 1, receipts
t = receipts[0]["transaction"]
assert (t["merchant"], t["amount"], t["currency"]) == ("Corner Café", "-1234", "EUR"), t
PY
records=$(/usr/bin/python3 - "$FOLIVO_HOME/Documents/Archive.sqlite" <<'PY'
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
print(" ".join("%s:%s" % row for row in db.execute('select "name", "status" from "Export" order by Z_PK')))
PY
)
[ "$records" = "Evernote:0 Expensify:0" ] || fail "the records are \"$records\", not one done of each"

/usr/bin/python3 - "$work" <<'PY' || fail "a secret was written into a log"
import json, os, sys
work = sys.argv[1]
values = {"0123456789abcdef0123"}
for line in open(work + "/expensify/requests.jsonl"):
    sso = json.loads(line).get("query", {}).get("sso")
    if sso: values.add(sso)
keychain = json.load(open(work + "/home/Library/Keychains/login.keychain.json"))
values |= {i["password"] for i in keychain["items"] if i["account"] == "partnerUserSecret"}
assert len(values) >= 3, values
for root, _, files in os.walk(work):
    for name in files:
        if ".log" in name or name.endswith((".out", ".err")):
            text = open(os.path.join(root, name), errors="replace").read()
            for value in values:
                assert value not in text, (name, "holds a secret")
PY
echo "notes end to end: ok"
