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

# How long a start may take before it counts as hung: generous, as a loaded machine (CI under the
# sanitizers, every core busy) is many times slower than a quiet one.
patience=${FOLIVO_TEST_PATIENCE:-300}
# Polls until the command succeeds; false once the patience is spent.
wait_until() {
  local deadline=$(($(date +%s) + patience))
  until "$@"; do
    [ "$(date +%s)" -lt "$deadline" ] || return 1
    sleep 0.05
  done
}
# Whether another process holds the data root's lock.
root_locked() { ! flock -n "$FOLIVO_HOME/.folivo-data-root" true 2> /dev/null; }

# Starts the app on $FOLIVO_HOME, prints its screen and quits; a hang ends at the timeout (status 124).
start() { printf 'screen\nquit\n' | timeout "$patience" "$folivo" > "$work/out" 2> "$work/err"; }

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
# Each is held (its input open) until all three are decided: refused and ended, or running and
# answering, so the three always overlap however slowly each starts.
export FOLIVO_HOME=$work/shared
declare -A pids fds
for n in 1 2 3; do
    mkfifo "$work/in$n"
    "$folivo" < "$work/in$n" > "$work/out$n" 2> "$work/err$n" &
    pids[$n]=$!
    # Read and write: never blocks, even when the instance has already ended.
    exec {fd}<> "$work/in$n"
    fds[$n]=$fd
    printf 'screen\n' >&"$fd"
done
decided() {
    for n in 1 2 3; do
        kill -0 "${pids[$n]}" 2> /dev/null && ! grep -q '^Screen: ' "$work/out$n" && return 1
    done
    return 0
}
wait_until decided || fail "the three starts were not decided in ${patience}s"
ran=0; refused=0
for n in 1 2 3; do
    printf 'quit\n' >&"${fds[$n]}"
    status=0
    wait "${pids[$n]}" || status=$?
    fd=${fds[$n]}
    exec {fd}>&-
    case $status in
        0) ran=$((ran + 1)) ;;
        3) grep -q 'in use by another' "$work/err$n" && refused=$((refused + 1)) ;;
    esac
    ! grep -q 'already exists' "$work/err$n" || fail "instance $n raced on the schema"
done
[ $ran -eq 1 ] && [ $refused -eq 2 ] || fail "ran $ran, refused $refused of 3"

# What kills during settings writes left: a whole write takes the place of the missing settings
# before anything reads them, a cut-off one is kept aside, and nothing else there is touched.
export FOLIVO_HOME=$work/settings
start || fail "no first start on $FOLIVO_HOME"
prefs=$FOLIVO_HOME/Library/Preferences
rm -f "$prefs/com.folivo.scan.plist"
whole='<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>WrittenByAnEndedRun</key><string>whole</string></dict></plist>'
printf '%s\n' "$whole" > "$prefs/.com.folivo.scan.plist.0123456789abcdef-Ab12Cd.folivo-partial"
printf '%s' "${whole:0:60}" > "$prefs/.com.folivo.scan.plist.0123456789abcdef-Cd34Ef.folivo-partial"
printf 'mine\n' > "$prefs/.other.plist.0123456789abcdef-Ab12Cd.folivo-partial"
start || fail "no start after the settings writes were cut off"
grep -q WrittenByAnEndedRun "$prefs/com.folivo.scan.plist" || fail "the whole settings write was not moved into place"
[ "$(cat "$prefs/com.folivo.scan.plist.kept")" = "${whole:0:60}" ] || fail "the cut-off settings write was not kept"
[ "$(cat "$prefs/.other.plist.0123456789abcdef-Ab12Cd.folivo-partial")" = mine ] || fail "another file's write was touched"
! ls -a "$prefs" | grep -q '^\.com\.folivo\.scan\.plist\.' || fail "an ended run's settings write is still there"

# A second start while the first runs: refused with a non-zero status, the root as it was. The
# first is known to be running once it holds the root's lock and answers; the second starts only
# once the first has finished its start-up work in the root (the temporary folder emptied, nothing
# more appearing), so that any change seen is the second's.
mkfifo "$work/input"
"$folivo" < "$work/input" > "$work/first.out" 2> "$work/first.err" &
first=$!
exec 3<> "$work/input"
printf 'screen\n' >&3
first_answered() { [ "$(grep -c '^Screen: ' "$work/first.out")" -ge "$1" ]; }
wait_until first_answered 1 || fail "the first process did not answer"
root_locked || fail "the first process does not hold the root"
wait_until grep -qs "Successfully cleaned" "$FOLIVO_HOME/Library/Caches/CrashReports/crash-log.txt" ||
    fail "the first process did not empty its temporary folder"
answers=1
settled() {
    local seen
    seen=$(names "$FOLIVO_HOME")
    answers=$((answers + 1))
    printf 'screen\n' >&3
    wait_until first_answered "$answers" || return 1
    [ "$seen" = "$(names "$FOLIVO_HOME")" ]
}
wait_until settled || fail "the first process kept changing the root"
before=$(names "$FOLIVO_HOME")
status=0
timeout "$patience" "$folivo" < /dev/null > "$work/second.out" 2> "$work/second.err" || status=$?
[ $status -ne 0 ] && [ $status -ne 124 ] || fail "a second process ran on the same root (status $status)"
grep -q 'in use by another Folivo Scan process' "$work/second.err" || fail "no word on the root in use"
diff <(echo "$before") <(names "$FOLIVO_HOME") >&2 || fail "the refused start touched the root"
kill -0 $first 2> /dev/null || fail "the first process ended early"
printf 'quit\n' >&3
exec 3>&-
wait $first || fail "the first process did not end cleanly"
echo "data root end to end: ok"
