#!/usr/bin/env bash
# A cloud connector whose deployment settings are missing, through the console: its sign-in fails
# and its settings screen says which setting, for every connector that has such settings.
set -euo pipefail
folivo=$1
work=$(mktemp -d)
trap '[ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }

export FOLIVO_HOME=$work/home
run() { "$folivo" --script "$1" > "$1.out" 2> "$1.err" || fail "the app ended with $? on $1"; }
# plug-in row, then the setting its screen must name
cases=("Box|BoxBaseURL" "Dropbox|DropboxAppKey" "Google Drive|GoogleDriveBaseURL" "OneDrive|MicrosoftSignInBaseURL"
       "OneNote|MicrosoftSignInBaseURL" "Evernote|EvernoteBaseURL" "Expensify|ExpensifyBaseURL")
check() {  # SCRIPT CASE...: each plug-in's footer after its failed sign-in names its setting
    local script=$1 footers
    shift
    { echo menu; echo "tap Settings"; for c in "$@"; do printf 'tap %s\ntap Login\nscreen\ntap Back\n' "${c%%|*}"; done; echo quit; } > "$script"
    run "$script"
    footers=$(grep '^    Footer ' "$script.out" || true)
    for c in "$@"; do
        echo "$footers" | grep -qF "Footer \"Failed to login into ${c%%|*}. The setting \"${c#*|}\" is missing" ||
            { cat "$script.out"; fail "${c%%|*} does not name ${c#*|}"; }
    done
}
check "$work/none" "${cases[@]}"

# With the key but no address, Dropbox names the address.
prefs=$FOLIVO_HOME/Library/Preferences/com.folivo.scan.plist
sed -i 's|<dict>|<dict>\n\t\t<key>DropboxAppKey</key>\n\t\t<string>KEY</string>|' "$prefs"
check "$work/key" "Dropbox|DropboxBaseURL"
echo "missing setting end to end: ok"
