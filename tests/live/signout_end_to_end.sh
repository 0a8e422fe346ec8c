#!/usr/bin/env bash
# Signing out of OneDrive and OneNote in a later run than the sign-in, through the console against
# the stand-in Microsoft account: the later run's "Clear login" leaves no "Microsoft Live" item in
# the keychain file, and the next run finds both plug-ins signed out.
set -euo pipefail
folivo=$1
fakeservices=$2
work=$(mktemp -d)
source "$(dirname "$0")/../support/fake_service.sh"
cleanup() {
    fake_stop_all
    [ -n "${KEEP:-}" ] || rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }

fake_start live "$work/fake"
port=$(fake_port "$work/fake") || fail "no stand-in service"

export FOLIVO_HOME=$work/home
run() { "$folivo" --script "$1" > "$1.out" 2> "$1.err" || fail "the app ended with $? on $1"; }
printf 'quit\n' > "$work/first"
run "$work/first"
/usr/bin/python3 - "$FOLIVO_HOME/Library/Preferences/com.folivo.scan.plist" "$port" <<'PY'
import plistlib, sys
path, port = sys.argv[1:]
settings = plistlib.load(open(path, "rb"))
base = "http://127.0.0.1:" + port
settings.update(MicrosoftSignInBaseURL=base, MicrosoftLiveBaseURL=base + "/v5.0", OneNoteBaseURL=base + "/api/v1.0",
                MicrosoftLiveClientId="00000000400F1C2A")
plistlib.dump(settings, open(path, "wb"))
PY
keychain=$FOLIVO_HOME/Library/Keychains/login.keychain.json
items() {  # the accounts of the "Microsoft Live" items in the keychain file
    /usr/bin/python3 -c 'import json, sys
print(" ".join(sorted(i["account"] for i in json.load(open(sys.argv[1]))["items"] if i["service"] == "Microsoft Live")))' "$keychain"
}

cat > "$work/signin" <<'SCRIPT'
menu
tap Settings
tap OneDrive
tap Login
tap Allow
screen
tap Back
tap OneNote
tap Login
tap Allow
screen
quit
SCRIPT
run "$work/signin"
[ "$(grep -c 'Row 0.0 "Clear login"' "$work/signin.out")" -eq 2 ] || { cat "$work/signin.out"; fail "not signed in to both"; }
[ "$(items)" = "OneNote SkyDrive" ] || fail "the sign-ins were not stored: $(items)"

cat > "$work/signout" <<'SCRIPT'
menu
tap Settings
tap OneDrive
tap Clear login
screen
tap Back
tap OneNote
tap Clear login
screen
quit
SCRIPT
run "$work/signout"
[ "$(grep -c 'Row 0.0 "Login"' "$work/signout.out")" -eq 2 ] || { cat "$work/signout.out"; fail "not signed out of both"; }
[ -z "$(items)" ] || fail "signed out, yet the keychain keeps: $(items)"

printf 'menu\ntap Settings\ntap OneDrive\nscreen\ntap Back\ntap OneNote\nscreen\nquit\n' > "$work/after"
run "$work/after"
[ "$(grep -c 'Row 0.0 "Login"' "$work/after.out")" -eq 2 ] || { cat "$work/after.out"; fail "a later run finds a sign-in"; }
[ -z "$(items)" ] || fail "a later run brought back: $(items)"
echo "live sign-out end to end: ok"
