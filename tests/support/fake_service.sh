# Sourced by console tests that run the stand-in cloud services (tests/fakeservices) on 127.0.0.1.
# The caller sets `fakeservices` (the program) and calls fake_stop_all from its clean-up.

declare -A fake_pid_of=()

# fake_start NAME ROOT: starts the stand-in of service NAME over the folder ROOT, in the caller's
# shell (never inside $(...), which would lose its pid); it prints its port into ROOT.out.
fake_start() {
  "$fakeservices" --service "$1" --port 0 --root "$2" > "$2.out" 2>&1 &
  fake_pid_of[$2]=$!
}

# fake_port ROOT: the port the stand-in over ROOT printed, once it has; fails when the stand-in ended
# first or printed nothing within FOLIVO_TEST_PATIENCE seconds (300 unless set: machines get loaded).
fake_port() {
  local deadline=$(($(date +%s) + ${FOLIVO_TEST_PATIENCE:-300}))
  until grep -q '^port ' "$1.out" 2>/dev/null; do
    kill -0 "${fake_pid_of[$1]}" 2>/dev/null || { echo "the stand-in ended: $(cat "$1.out")" >&2; return 1; }
    [ "$(date +%s)" -lt "$deadline" ] || { echo "the stand-in printed no port" >&2; return 1; }
    sleep 0.1
  done
  sed -n 's/^port //p' "$1.out"
}

fake_stop_all() {
  local pid
  for pid in "${fake_pid_of[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
}
