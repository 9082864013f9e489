#!/usr/bin/env bash
# The demo killed outright: once the scenario has players online (so the servers have written
# their data), everything the run wrote is its user's only; then the script gets SIGKILL, which
# no trap sees, and every process it started (the servers, the host, and whatever they started)
# must end by itself within a bound.
#
#   DemoKilledTest.sh BUILD_DIR SOURCE_DIR
set -euo pipefail

BUILD_DIR=${1:?usage: $0 BUILD_DIR SOURCE_DIR}
SOURCE_DIR=${2:?usage: $0 BUILD_DIR SOURCE_DIR}
# Seconds for the scenario to reach its first XMPP login, and for the processes to end.
START_BOUND=120
END_BOUND=30

WORK=$(mktemp -d /tmp/kovo-killed-XXXXXX)
DEMO_PID=""
survivors=()
cleanup() {
  # Whatever the test saw survive is ended here, so that a failure leaves nothing behind.
  for pid in "${survivors[@]}"; do kill -KILL "$pid" 2>/dev/null || true; done
  [ -n "$DEMO_PID" ] && kill -KILL "$DEMO_PID" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  echo "---- transcript (without the log lines) ----"
  grep -v '^            | ' "$WORK/transcript.txt" 2>/dev/null | tail -n 40 || true
  exit 1
}

# A process is identified by its pid and its start time, so that a reused pid is not taken for it.
start_time() { local stat; stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1; stat=${stat##*) }; set -- $stat; echo "${20}"; }
state_of() { local stat; stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1; stat=${stat##*) }; echo "${stat%% *}"; }
alive() {
  local now state
  now=$(start_time "$1") || return 1
  [ "$now" = "$2" ] || return 1
  state=$(state_of "$1") || return 1
  [ "$state" != Z ] && [ "$state" != X ]
}
descendants() {
  local -a queue=("$1")
  local table
  table=$(ps -e -o pid=,ppid=)
  while [ ${#queue[@]} -gt 0 ]; do
    local parent=${queue[0]}
    queue=("${queue[@]:1}")
    local child
    for child in $(awk -v p="$parent" '$2 == p { print $1 }' <<<"$table"); do
      echo "$child"
      queue+=("$child")
    done
  done
}

bash "$SOURCE_DIR/Scripts/run-demo.sh" "$BUILD_DIR" --output-dir "$WORK/run" >"$WORK/transcript.txt" 2>&1 &
DEMO_PID=$!

deadline=$((SECONDS + START_BOUND))
until grep -q 'Player 1: connect over XMPP \.* ok' "$WORK/transcript.txt" 2>/dev/null; do
  kill -0 "$DEMO_PID" 2>/dev/null || fail "the demo ended before its first XMPP login"
  [ "$SECONDS" -lt "$deadline" ] || fail "no XMPP login within $START_BOUND s"
  sleep 0.1
done

# The run's configuration, credentials, server data and logs: none open to other users.
open=$(find "$WORK/run" -mindepth 1 -perm /077 -print)
[ -z "$open" ] || fail "files of the run are open to other users: $open"
[ -n "$(find "$WORK/run/xmpp-data" -name '*.dat')" ] || fail "the servers wrote no account data to check"

pids=()
starts=()
names=()
for pid in $(descendants "$DEMO_PID"); do
  started=$(start_time "$pid") || continue
  pids+=("$pid"); starts+=("$started"); names+=("$(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null)")
done
# The program of each command line: its first word's base name, or the script a lua runs.
programs=$(printf '%s\n' "${names[@]}" | awk '{ w = ($1 ~ /(^|\/)lua/) ? $2 : $1; n = split(w, p, "/"); print p[n] }')
for program in prosody KovoDevBackend KovoHost; do
  grep -qx "$program" <<<"$programs" || fail "$program is not among the demo's processes: $(tr '\n' ' ' <<<"$programs")"
done
kill -0 "$DEMO_PID" 2>/dev/null || fail "the demo ended before it could be killed"

kill -KILL "$DEMO_PID"
wait "$DEMO_PID" 2>/dev/null || true
DEMO_PID=""

deadline=$((SECONDS + END_BOUND))
while :; do
  survivors=()
  for i in "${!pids[@]}"; do
    if alive "${pids[$i]}" "${starts[$i]}"; then survivors+=("${pids[$i]}"); fi
  done
  [ ${#survivors[@]} -gt 0 ] || break
  if [ "$SECONDS" -ge "$deadline" ]; then
    for i in "${!pids[@]}"; do
      alive "${pids[$i]}" "${starts[$i]}" && echo "survivor: ${pids[$i]} ${names[$i]:0:200}"
    done
    fail "${#survivors[@]} process(es) of the demo still run $END_BOUND s after it was killed"
  fi
  sleep 0.1
done
echo "ok: ${#pids[@]} processes of the killed demo ended: $(sort <<<"$programs" | uniq -c | tr -s ' \n' ' ')"
