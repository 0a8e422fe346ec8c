#!/usr/bin/env bash
# The real program against data roots that are not as it expects: files planted where it reads and
# appends (each start must end quickly and leave the outside alone), a folder that is not the app's,
# and two or three starts on one root at once.
set -uo pipefail
folivo=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }
# Every entry under a folder with its size and time, the folder included.
snapshot() { find "$1" -printf '%p %y %s %T@\n' | sort; }
# Names and kinds only: a running first process may still append to its own logs meanwhile.
names() { find "$1" -printf '%p %y\n' | sort; }

outside=$work/outside
mkdir -p "$outside"
printf 'outside\n' > "$outside/file"

# Starts the app on $FOLIVO_HOME, prints its screen and quits; a hang ends at the timeout (status 124).
start() { printf 'screen\nquit\n' | timeout 30 "$folivo" > "$work/out" 2> "$work/err"; }

for target in Library/Preferences/com.folivo.scan.plist Library/Caches/CrashReports/crash-log.txt \
              Library/Caches/Analytics/events.txt Documents/Archive.sqlite; do
    for trap_kind in fifo zero link; do
        export FOLIVO_HOME=$work/home-$trap_kind-$(basename "$target")
        start || fail "no first start on $FOLIVO_HOME"
        mkdir -p "$(dirname "$FOLIVO_HOME/$target")"
        rm -f "$FOLIVO_HOME/$target"
        case $trap_kind in
            fifo) mkfifo "$FOLIVO_HOME/$target" ;;
            zero) ln -s /dev/zero "$FOLIVO_HOME/$target" ;;
            link) ln -s "$outside/file" "$FOLIVO_HOME/$target" ;;
        esac
        start
        status=$?
        [ $status -eq 0 ] || { cat "$work/err" >&2; fail "$trap_kind at $target: status $status"; }
        grep -q '^Screen: ' "$work/out" || fail "$trap_kind at $target: start-up did not reach the screen"
        [ "$(cat "$outside/file")" = "outside" ] || fail "$trap_kind at $target: the outside file changed"
        [ "$(ls "$outside")" = "file" ] || fail "$trap_kind at $target: something new outside"
    done
done

# A folder of other things is refused, and nothing in it is touched.
export FOLIVO_HOME=$work/projects
mkdir -p "$FOLIVO_HOME/tmp"
printf 'mine\n' > "$FOLIVO_HOME/tmp/notes.txt"
before=$(snapshot "$FOLIVO_HOME")
start
status=$?
[ $status -ne 0 ] || fail "a foreign folder was taken as the data root"
grep -q 'holds other files' "$work/err" || fail "no word on the foreign folder"
[ "$before" = "$(snapshot "$FOLIVO_HOME")" ] || fail "the foreign folder was touched"

# Three starts at once on an empty root: one runs, the others are refused before touching anything.
export FOLIVO_HOME=$work/shared
for n in 1 2 3; do
    ( { sleep 2; printf 'quit\n'; } | timeout 30 "$folivo" > "$work/out$n" 2> "$work/err$n"; echo $? > "$work/status$n" ) &
done
wait
ran=0; refused=0
for n in 1 2 3; do
    case $(cat "$work/status$n") in
        0) ran=$((ran + 1)) ;;
        3) grep -q 'in use by another' "$work/err$n" && refused=$((refused + 1)) ;;
    esac
    ! grep -q 'already exists' "$work/err$n" || fail "instance $n raced on the schema"
done
[ $ran -ge 1 ] && [ $((ran + refused)) -eq 3 ] || fail "ran $ran, refused $refused of 3"

# A second start while the first runs: refused with a non-zero status, the root as it was.
mkfifo "$work/input"
timeout 60 "$folivo" < "$work/input" > "$work/first.out" 2> "$work/first.err" &
first=$!
exec 3> "$work/input"
for _ in $(seq 300); do grep -qs "Successfully cleaned" "$FOLIVO_HOME/Library/Caches/CrashReports/crash-log.txt" && break; sleep 0.1; done
sleep 1
before=$(names "$FOLIVO_HOME")
timeout 30 "$folivo" < /dev/null > "$work/second.out" 2> "$work/second.err"
status=$?
[ $status -ne 0 ] || fail "a second process ran on the same root"
grep -q 'in use by another Folivo Scan process' "$work/second.err" || fail "no word on the root in use"
diff <(echo "$before") <(names "$FOLIVO_HOME") >&2 || fail "the refused start touched the root"
printf 'quit\n' >&3
exec 3>&-
wait $first || fail "the first process did not end cleanly"
echo "data root end to end: ok"
