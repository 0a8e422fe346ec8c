# Drives one running folivo through its console from an end-to-end script, waiting on what the
# app says rather than on time: a loaded machine (CI, a sanitizer build, every core busy) may take
# many times longer than a quiet one, and a fixed pause that suffices on one fails on the other.
#
#   . "$(dirname "$0")/../support/console_session.sh"
#   session_start "$work" "$folivo" --camera "$work/frames"
#   session_answer camera                         # the command's answer, once the app has given it
#   session_says camera '^camera: tapped'         # whether that answer matches
#   session_until screen '^Screen: Capture'       # repeats the command until its answer matches
#   session_until_not 'tap Save' '^tap: nothing'  # repeats it while its answer matches
#   session_wait_for 'Finished quadrangle' "$work/session/err"
#   session_end                                   # quits and gives the app's exit status
#
# Every wait ends, failing, after FOLIVO_TEST_PATIENCE seconds (300 unless set), or at once when
# the app has ended. The app's standard output and error are in $session_dir/out and /err.

session_patience() { echo "${FOLIVO_TEST_PATIENCE:-300}"; }

# session_start WORK_DIR COMMAND [ARGUMENTS…]: starts the app with its console on a FIFO.
session_start() {
  session_dir=$1/session
  shift
  mkdir -p "$session_dir"
  rm -f "$session_dir/in"
  mkfifo "$session_dir/in"
  "$@" < "$session_dir/in" > "$session_dir/out" 2> "$session_dir/err" &
  session_pid=$!
  exec {session_fd}> "$session_dir/in"
  session_marks=0
  rm -f "$session_dir/marks"
}

session_alive() { kill -0 "$session_pid" 2> /dev/null; }

# session_wait_for PATTERN [FILE]: until the extended regular expression shows in FILE (the app's
# output unless given).
session_wait_for() {
  local pattern=$1 file=${2:-$session_dir/out}
  local deadline=$(($(date +%s) + $(session_patience)))
  until grep -qE -- "$pattern" "$file" 2> /dev/null; do
    if ! session_alive; then grep -qE -- "$pattern" "$file" 2> /dev/null; return; fi
    [ "$(date +%s)" -lt "$deadline" ] || return 1
    sleep 0.05
  done
}

# session_answer COMMAND: sends it and prints what the app answered. The console names a command it
# does not know, so an unknown word sent after it marks where the answer ends.
session_answer() {
  local start mark
  start=$(($(stat -c %s "$session_dir/out") + 1))
  # Counted in a file: a call inside $(...) counts too, so no later mark repeats an earlier one.
  session_marks=$(($(cat "$session_dir/marks" 2> /dev/null || echo 0) + 1))
  echo "$session_marks" > "$session_dir/marks"
  mark="answer-ends-$session_marks"
  printf '%s\n%s\n' "$1" "$mark" >&"$session_fd" || return 1
  session_wait_for "unknown command \"$mark\"" || return 1
  tail -c +"$start" "$session_dir/out" | sed "/unknown command \"$mark\"/,\$d"
}

# session_says COMMAND PATTERN: whether the command's answer matches (no pipe into grep -q, which
# would end the answer's writer early under pipefail).
session_says() {
  local answer
  answer=$(session_answer "$1") || return 1
  grep -qE -- "$2" <<< "$answer"
}

# session_until COMMAND PATTERN: repeats the command until its answer matches; prints that answer.
session_until() {
  local deadline=$(($(date +%s) + $(session_patience))) answer
  while :; do
    answer=$(session_answer "$1") || return 1
    if grep -qE -- "$2" <<< "$answer"; then printf '%s\n' "$answer"; return 0; fi
    [ "$(date +%s)" -lt "$deadline" ] || return 1
    sleep 0.1
  done
}

# session_until_not COMMAND PATTERN: repeats the command while its answer matches (a tap on a
# control that an overlay still covers); prints the last answer.
session_until_not() {
  local deadline=$(($(date +%s) + $(session_patience))) answer
  while :; do
    answer=$(session_answer "$1") || return 1
    if ! grep -qE -- "$2" <<< "$answer"; then printf '%s\n' "$answer"; return 0; fi
    [ "$(date +%s)" -lt "$deadline" ] || return 1
    sleep 0.1
  done
}

# session_end: quits the app and returns its exit status.
session_end() {
  printf 'quit\n' >&"$session_fd" 2> /dev/null
  exec {session_fd}>&-
  wait "$session_pid"
}
