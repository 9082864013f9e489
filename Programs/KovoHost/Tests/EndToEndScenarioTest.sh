#!/usr/bin/env bash
# End to end: the demo scenario (prosody, the development backend, the host) with the whole log
# at VeryVerbose, then a sweep of everything the host wrote for every secret the backend was
# given or issued: client secrets (also in their basic-authorization form), passwords, access
# and refresh tokens, exchange codes, internal auth keys, download signatures, waiting-room
# tickets and cookies, billing details, voice tokens, STOMP passcodes, the chat room's password and
# the party's access key and room password. None may appear.
#
#   EndToEndScenarioTest.sh BUILD_DIR SOURCE_DIR
set -euo pipefail

BUILD_DIR=${1:?usage: $0 BUILD_DIR SOURCE_DIR}
SOURCE_DIR=${2:?usage: $0 BUILD_DIR SOURCE_DIR}

WORK=$(mktemp -d /tmp/kovo-e2e-XXXXXX)
trap 'rm -rf "$WORK"' EXIT
SECRETS="$WORK/secrets.tsv"
LOG="$WORK/host.log"
TRANSCRIPT="$WORK/transcript.txt"

fail() {
  echo "FAIL: $*"
  echo "---- transcript (without the log lines) ----"
  grep -v '^            | ' "$TRANSCRIPT" || true
  echo "---- backend and XMPP server ----"
  tail -n 20 "$WORK/run/backend.log" "$WORK/run/prosody.log" 2>/dev/null || true
  exit 1
}

status=0
bash "$SOURCE_DIR/Scripts/run-demo.sh" "$BUILD_DIR" --log VeryVerbose --log-file "$LOG" \
  --secrets-file "$SECRETS" --output-dir "$WORK/run" >"$TRANSCRIPT" 2>&1 || status=$?

[ "$status" = 0 ] || fail "the scenario exited with $status"
# Every step is built: the scenario passes only when every one of its steps is ok.
summary=$(grep '^Scenario of [0-9]* steps: ' "$TRANSCRIPT" | tail -n 1) || true
steps=$(sed -n 's/^Scenario of \([0-9]*\) steps: \([0-9]*\) ok, .*/\1/p' <<<"$summary")
passed=$(sed -n 's/^Scenario of \([0-9]*\) steps: \([0-9]*\) ok, .*/\2/p' <<<"$summary")
[ -n "$steps" ] && [ "$steps" = "$passed" ] || fail "not every step of the scenario is ok: \"$summary\""
if grep -q ' \.* \(skipped\|FAILED\|INTERRUPTED\)' "$TRANSCRIPT"; then fail "a step of the scenario did not pass"; fi
grep -q ': VeryVerbose: \|: Verbose: ' "$LOG" || fail "the log file holds no Verbose lines: the log level did not apply"

# The sweep must have something to look for: the credentials the run was set up with, and the
# tokens of every login that the scenario made.
[ -s "$SECRETS" ] || fail "the backend reported no secrets"
for kind in client-secret client-basic password exchange-code internal-auth-key download-signature room-password; do
  grep -q "^$kind"$'\t' "$SECRETS" || fail "the backend reported no $kind"
done
if grep -q 'log in with a password \.* ok' "$TRANSCRIPT"; then
  for kind in access-token refresh-token; do
    grep -q "^$kind"$'\t' "$SECRETS" || fail "a login passed but the backend reported no $kind"
  done
fi

# The game services' secrets, once their steps passed: the waiting room's ticket and cookie, the
# billing account's id and name, voice tokens, the backend's own STOMP passcode.
require_after_step() {
  local step=$1
  shift
  grep -q "$step \.* ok" "$TRANSCRIPT" || return 0
  for kind in "$@"; do
    grep -q "^$kind"$'\t' "$SECRETS" || fail "\"$step\" passed but the backend reported no $kind"
  done
}
require_after_step 'queue in the waiting room until admitted' waiting-room-ticket waiting-room-cookie
require_after_step 'read the billing account and the wallet' billing-account-id billing-account-name
require_after_step 'join and leave a voice channel' voice-token
require_after_step 'receive a notification pushed over STOMP' stomp-passcode
# The party's access key and room password, made by the host's party system.
require_after_step 'create a party' party-access-key party-room-password

# Everything the host wrote: the transcript with its stdout and stderr, and the log file.
cut -f2 "$SECRETS" | sort -u >"$WORK/values.txt"
leaks=0
while IFS=$'\t' read -r kind value; do
  for file in "$TRANSCRIPT" "$LOG"; do
    lines=$(grep -n -F -- "$value" "$file" | cut -d: -f1 | tr '\n' ' ') || true
    if [ -n "$lines" ]; then
      echo "LEAK: a secret of kind $kind appears in $(basename "$file") on line(s) ${lines:0:80}"
      leaks=$((leaks + 1))
    fi
  done
done <"$SECRETS"
[ "$leaks" = 0 ] || fail "$leaks secret(s) reached the log or the transcript"

count=$(wc -l <"$WORK/values.txt")
steps=$(grep -o '^Scenario of .*' "$TRANSCRIPT")
echo "ok: $steps; no one of $count secrets in $(wc -l <"$TRANSCRIPT") transcript and $(wc -l <"$LOG") log lines"
