#!/usr/bin/env bash
# The host's transcript when things go wrong: a failed step is followed by the transport's own
# reason (a refused connection where nothing listens, a TLS failure against a server that speaks
# plain HTTP, an XMPP login that the server ends) or the plug-in's own (a title file whose hash does
# not match, a session the backend refuses), and a scenario stopped by SIGINT, SIGTERM or a closed stdout still ends with its
# summary line, runs its shut-down and exits with 128 and the signal's number.
#
#   StepFailureReportTest.sh BUILD_DIR
set -euo pipefail

HOST="${1:?usage: $0 BUILD_DIR}/Binaries/KovoHost"
BACKEND="$1/Binaries/KovoDevBackend"
WORK=$(mktemp -d /tmp/kovo-step-failures-XXXXXX)
HOST_PID=""
BACKEND_PID=""
FAULTY_PID=""
cleanup() {
  if [ -n "$HOST_PID" ]; then kill -KILL "$HOST_PID" 2>/dev/null || true; wait "$HOST_PID" 2>/dev/null || true; fi
  if [ -n "$BACKEND_PID" ]; then kill "$BACKEND_PID" 2>/dev/null || true; wait "$BACKEND_PID" 2>/dev/null || true; fi
  if [ -n "$FAULTY_PID" ]; then kill "$FAULTY_PID" 2>/dev/null || true; wait "$FAULTY_PID" 2>/dev/null || true; fi
  rm -rf "$WORK"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
transcript() { grep -v '^            | ' "$1" || true; }
# wait_until PID TRIES COMMAND...: polls COMMAND every 50 ms until it succeeds, PID has ended or
# TRIES polls have passed.
wait_until() {
  local pid=$1 tries=$2
  shift 2
  for _ in $(seq "$tries"); do
    "$@" && return 0
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.05
  done
}

# A loopback port with nothing behind it.
listening() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
PORT=""
for _ in $(seq 50); do
  candidate=$((20000 + RANDOM % 40000))
  if ! listening "$candidate"; then PORT=$candidate; break; fi
done
[ -n "$PORT" ] || { echo "FAIL: no free port"; exit 1; }

# write_ini FILE RETRIES [PORT PROTOCOL]. RETRIES: the services' retry limit (1 keeps the
# failing requests short; empty keeps the plug-in's own, so that a login is still retrying when
# the signal comes).
write_ini() {
  local port=${3:-$PORT}
  cat >"$1" <<EOF
[OnlineSubsystemKovo]
bEnabled=true
bEnableXmpp=false
ServerID=server-$RANDOM

[VostrelKovoConfig]
GameClientId=client-$RANDOM
DevClientSecret=secret-$RANDOM
DevServerSecret=secret-$RANDOM
DevAccountHost=127.0.0.1:$port
DevFriendsHost=127.0.0.1:$port
DevPersonaHost=127.0.0.1:$port
DevImageHost=127.0.0.1:$port
DevGameHost=127.0.0.1:$port

[OnlineSubsystemKovo.BaseServiceKovo]
Protocol=${4:-http}
${2:+HttpRetryLimit=$2}

[KovoHost]
Player1Login=ana@kovo.test
Player1Password=pw-$RANDOM
Player2ExchangeCode=code-$RANDOM
EOF
}

# 1. A refused connection: the login fails, and the line under it says why.
write_ini "$WORK/refused.ini" 1
status=0
"$HOST" --ini "$WORK/refused.ini" --root-dir "$WORK" --step-timeout 10 >"$WORK/refused.txt" 2>&1 || status=$?
[ "$status" = 1 ] || fail "refused: exit status $status, expected 1"
after_login=$(transcript "$WORK/refused.txt" | grep -A1 'Player 1: log in with a password \.* FAILED' | tail -n 1)
case "$after_login" in
  *"why: "*"127.0.0.1:$PORT"*"onnect"*) ;;
  *) fail "refused: the failed login is not followed by the refused connection: \"$after_login\"" ;;
esac
grep -q '^Scenario of [0-9]* steps: [0-9]* ok, [1-9][0-9]* FAILED, [1-9][0-9]* skipped after a failure (' "$WORK/refused.txt" ||
  fail "refused: no summary counting the failures and the steps skipped after them"
# Every step is built: what cannot run after a failure is skipped after it, never "not built".
if grep -q 'not built' "$WORK/refused.txt"; then fail "refused: a step is reported as not built"; fi
grep -q 'Player 1: connect over XMPP \.* skipped after a failure - "Player 1: log in with a password" did not pass' "$WORK/refused.txt" ||
  fail "refused: a step after the failed login is not skipped after a failure"

# 1b. TLS to a server that answers in plain HTTP (the development backend): the TLS failure.
CLIENT_SECRET="secret-$RANDOM$RANDOM"
printf '%s\n' "client game:$CLIENT_SECRET" "account acc1:Ana:ana@kovo.test:pw-$CLIENT_SECRET" >"$WORK/credentials"
chmod 600 "$WORK/credentials"
"$BACKEND" --port 0 --port-file "$WORK/backend.port" --credentials-file "$WORK/credentials" >"$WORK/backend.out" 2>&1 </dev/null &
BACKEND_PID=$!
wait_until "$BACKEND_PID" 1200 test -s "$WORK/backend.port"
if [ -s "$WORK/backend.port" ]; then
  write_ini "$WORK/tls.ini" 1 "$(cat "$WORK/backend.port")" https
  "$HOST" --ini "$WORK/tls.ini" --root-dir "$WORK" --step-timeout 10 >"$WORK/tls.txt" 2>&1 || true
  after_login=$(transcript "$WORK/tls.txt" | grep -A1 'Player 1: log in with a password \.* FAILED' | tail -n 1)
  case "$after_login" in
    *"why: POST https://127.0.0.1:"*"SSL"*) ;;
    *) fail "TLS: the failed login is not followed by the TLS failure: \"$after_login\"" ;;
  esac

  # 1c. An XMPP server that is no XMPP server (the backend's HTTP port): the account logs in,
  # the XMPP login fails, and the XMPP step names that failure.
  BACKEND_PORT=$(cat "$WORK/backend.port")
  cat >"$WORK/xmpp.ini" <<EOF
[OnlineSubsystemKovo]
bEnabled=true
bEnableXmpp=true
ServerID=game

[VostrelKovoConfig]
GameClientId=game
DevClientSecret=$CLIENT_SECRET
DevServerSecret=$CLIENT_SECRET
DevAccountHost=127.0.0.1:$BACKEND_PORT
DevFriendsHost=127.0.0.1:$BACKEND_PORT
DevPersonaHost=127.0.0.1:$BACKEND_PORT
DevImageHost=127.0.0.1:$BACKEND_PORT
DevGameHost=127.0.0.1:$BACKEND_PORT
DevXmppServer=127.0.0.1
DevXmppDomain=kovo.test

[OnlineSubsystemKovo.BaseServiceKovo]
Protocol=http
HttpRetryLimit=1

[OnlineSubsystemKovo.XMPP]
bUseSSL=false
ServerAddr=127.0.0.1
ServerPort=$BACKEND_PORT
Domain=kovo.test

[KovoHost]
Player1Login=ana@kovo.test
Player1Password=pw-$CLIENT_SECRET
EOF
  # Once the XMPP step has its line the rest of the scenario is of no interest here.
  "$HOST" --ini "$WORK/xmpp.ini" --root-dir "$WORK" --step-timeout 10 >"$WORK/xmpp.txt" 2>&1 &
  HOST_PID=$!
  wait_until "$HOST_PID" 1200 grep -q 'Player 1: connect over XMPP \.' "$WORK/xmpp.txt"
  kill -TERM "$HOST_PID" 2>/dev/null || true
  wait "$HOST_PID" || true
  HOST_PID=""
  grep -q 'Player 1: log in with a password \.* ok' "$WORK/xmpp.txt" || fail "XMPP: the account login did not pass"
  grep -q 'Player 1: connect over XMPP \.* FAILED .*Login of acc1@kovo.test/[^ ]* failed: ' "$WORK/xmpp.txt" ||
    fail "XMPP: the failed XMPP step does not name the failed XMPP login"
else
  fail "TLS: the development backend did not start: $(cat "$WORK/backend.out")"
fi

# 1d. Answers the plug-in refuses, whose completions carry no reason: title files listed with
# the hashes of other bytes, and matchmaking refusing new sessions. Each failed step names the
# plug-in's own reason.
"$BACKEND" --port 0 --port-file "$WORK/faulty.port" --credentials-file "$WORK/credentials" \
  --fault title-file-hash --fault session-create >"$WORK/faulty.out" 2>&1 </dev/null &
FAULTY_PID=$!
wait_until "$FAULTY_PID" 1200 test -s "$WORK/faulty.port"
if [ -s "$WORK/faulty.port" ]; then
  FAULTY_PORT=$(cat "$WORK/faulty.port")
  cat >"$WORK/faulty.ini" <<EOF
[OnlineSubsystemKovo]
bEnabled=true
bEnableXmpp=false
ServerID=game

[VostrelKovoConfig]
GameClientId=game
DevClientSecret=$CLIENT_SECRET
DevServerSecret=$CLIENT_SECRET
DevAccountHost=127.0.0.1:$FAULTY_PORT
DevFriendsHost=127.0.0.1:$FAULTY_PORT
DevPersonaHost=127.0.0.1:$FAULTY_PORT
DevImageHost=127.0.0.1:$FAULTY_PORT
DevGameHost=127.0.0.1:$FAULTY_PORT

[OnlineSubsystemKovo.BaseServiceKovo]
Protocol=http
HttpRetryLimit=1

[KovoHost]
Player1Login=ana@kovo.test
Player1Password=pw-$CLIENT_SECRET
EOF
  # Once the session step has its line the rest of the scenario is of no interest here.
  "$HOST" --ini "$WORK/faulty.ini" --root-dir "$WORK" --step-timeout 10 >"$WORK/faulty.txt" 2>&1 &
  HOST_PID=$!
  wait_until "$HOST_PID" 2400 grep -q 'Server: host a matchmaking session \.' "$WORK/faulty.txt"
  kill -TERM "$HOST_PID" 2>/dev/null || true
  wait "$HOST_PID" || true
  HOST_PID=""
  grep -q 'Player 1: read a title file through the cache \.* FAILED .*- the first read of motd.json failed: ReadFile request failed\. Downloaded file motd.json does not match its SHA' "$WORK/faulty.txt" ||
    fail "title file: the failed read does not name the hash that did not match"
  grep -q 'Server: host a matchmaking session \.* FAILED .*- CreateSession failed: CreateSession request failed\..*Matchmaking is closed for maintenance' "$WORK/faulty.txt" ||
    fail "session: the failed create does not give the backend's reason: $(grep 'host a matchmaking session' "$WORK/faulty.txt")"
else
  fail "faults: the development backend did not start: $(cat "$WORK/faulty.out")"
fi

# 2. A signal while a login retries: that step is interrupted, the shut-down still runs.
write_ini "$WORK/retrying.ini" ""
for case in "INT 130 SIGINT" "TERM 143 SIGTERM"; do
  set -- $case
  out="$WORK/signal-$1.txt"
  "$HOST" --ini "$WORK/retrying.ini" --root-dir "$WORK" >"$out" 2>&1 &
  HOST_PID=$!
  # The signal comes once the first login is under way: its first refused attempt is logged,
  # and it retries for half a minute.
  wait_until "$HOST_PID" 1200 grep -q "127.0.0.1:$PORT failed: " "$out"
  kill -"$1" "$HOST_PID"
  status=0
  wait "$HOST_PID" || status=$?
  HOST_PID=""
  [ "$status" = "$2" ] || fail "$3: exit status $status, expected $2"
  grep -q "Player 1: log in with a password \.* INTERRUPTED .*stopped by $3" "$out" || fail "$3: the login under way is not reported as interrupted"
  grep -q 'shut the subsystems and the plug-in down \.* ok' "$out" || fail "$3: the shut-down did not run"
  grep -q "^Scenario of [0-9]* steps, stopped by $3: [0-9]* ok, 0 FAILED, 1 INTERRUPTED, .* [1-9][0-9]* not run" "$out" ||
    fail "$3: no summary of the stopped scenario"
  if grep -q 'Player 2: log in with an exchange code' "$out"; then fail "$3: steps ran after the stop"; fi
done

# 3. Nobody reads the transcript any more: the host stops, with the summary on stderr.
set +e
"$HOST" --ini "$WORK/retrying.ini" --root-dir "$WORK" --log Log 2>"$WORK/pipe-err.txt" | head -n 2 >/dev/null
status=${PIPESTATUS[0]}
set -e
[ "$status" = 141 ] || fail "closed pipe: exit status $status, expected 141"
grep -q '^Scenario of [0-9]* steps, stopped by a closed pipe: ' "$WORK/pipe-err.txt" || fail "closed pipe: no summary on stderr"

if [ "$failures" != 0 ]; then
  for file in "$WORK"/*.txt; do
    echo "---- $(basename "$file") ----"
    transcript "$file" | head -n 20
  done
  exit 1
fi
echo "ok: the refused connection, the TLS failure, the failed XMPP login, the hash mismatch and the refused session are named with their steps; SIGINT, SIGTERM and a closed pipe end with the summary"
