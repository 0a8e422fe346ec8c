#!/usr/bin/env bash
# The sign-in's outside ends with the real programs: the fake service's Allow link answers 302 to
# the redirect address with the same state (as curl sees it), and an app address carrying a token,
# handed to the app through the console, reaches it while no log file, no answer line and no
# stored file of the run holds the token.
set -euo pipefail
folivo=$1
fakeservices=$2
work=$(mktemp -d)
source "$(dirname "$0")/../support/fake_service.sh"
cleanup() {
    fake_stop_all
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }

fake_start box "$work/fake"
port=$(fake_port "$work/fake") || fail "no stand-in service"

head=$(curl -s -D - -o /dev/null \
    "http://127.0.0.1:$port/oauth/allow?redirect_uri=http%3A%2F%2F127.0.0.1%3A$port%2Fcallback&state=s%2B1%262" | tr -d '\r')
echo "$head" | grep -q '^HTTP/1.1 302' || fail "Allow did not answer 302: $head"
echo "$head" | grep -qi "^location: http://127.0.0.1:$port/callback?code=fake-code-box&state=s%2B1%262\$" ||
    fail "Allow did not send the same state back: $head"

export FOLIVO_HOME=$work/home
printf 'quit\n' > "$work/first"
"$folivo" --script "$work/first" > /dev/null 2>&1
prefs=$FOLIVO_HOME/Library/Preferences/com.folivo.scan.plist
[ -f "$prefs" ] || fail "no preferences after the first start"
# The deployment's Dropbox key registers the app's "db-KEY" scheme.
sed -i 's|<dict>|<dict>\n\t\t<key>DropboxAppKey</key>\n\t\t<string>KEY</string>|' "$prefs"

token=T0KEN-$RANDOM-$$
cat > "$work/script" <<SCRIPT
open db-KEY://1/connect?oauth_token=$token&uid=42#access_token=$token
open db-OTHER://1/connect?oauth_token=$token
quit
SCRIPT
"$folivo" --script "$work/script" > "$work/out" 2> "$work/err"
cat "$work/out"
grep -qF "open: db-KEY://1/connect?oauth_token=&uid=# handed over; the app answered YES" "$work/out" || fail "the app address was not taken"
grep -qF "open: db-OTHER://1/connect?oauth_token= handed over; the app answered NO" "$work/out" || fail "another scheme reached the app"
if grep -rlF "$token" "$work/out" "$work/err" "$FOLIVO_HOME"; then fail "the token was written down"; fi
echo "signin end to end: ok"
