#!/usr/bin/env bash
# The development backend takes its credentials from a file of its owner's only: files others
# may read or write, files of another user and malformed files are refused with a reason that
# names no secret; credentials on the command line are refused. A good file's client and account
# log in, and what the backend writes (the XMPP account store) is the owner's only even under a
# permissive umask.
#
#   CredentialsFileTest.sh BUILD_DIR
set -euo pipefail

. "$(dirname "$0")/BackendTestLib.sh"
backend_test_init "${1:-}" credentials
PASSWORD="pw-$(od -An -tx1 -N8 /dev/urandom | tr -d ' \n')"
GOOD="client game:$SECRET
# a comment, then a blank line

account acc1:Ana:ana@kovo.test:$PASSWORD
exchange-code code-$SECRET:acc1"

# Each case: name, mode, file contents, expected exit status, text its error must hold.
write_case() { printf '%s\n' "$3" >"$WORK/$1"; chmod "$2" "$WORK/$1"; }
check_refused() {
  local name=$1 mode=$2 text=$3 expected=$4
  write_case "$name" "$mode" "$text"
  local status=0
  "$BACKEND" --port 0 --port-file "$WORK/$name.port" --credentials-file "$WORK/$name" >"$WORK/$name.out" 2>&1 </dev/null || status=$?
  [ "$status" = 2 ] || fail "$name: exit status $status, not 2"
  grep -q -F -- "$expected" "$WORK/$name.out" || fail "$name: the error does not say \"$expected\": $(cat "$WORK/$name.out")"
  grep -q -F -e "$SECRET" -e "$PASSWORD" "$WORK/$name.out" && fail "$name: the error shows a secret"
  [ -e "$WORK/$name.port" ] && fail "$name: the backend started"
  return 0
}
check_refused group-readable 640 "$GOOD" "is open to other users (mode 0640)"
check_refused world-readable 644 "$GOOD" "chmod 600"
check_refused world-writable 602 "$GOOD" "is open to other users (mode 0602)"
check_refused unknown-kind 600 "$GOOD
secret $SECRET" "line 6: unknown kind"
check_refused short-account 600 "account acc2:Bo:$PASSWORD" "line 1: a account needs 4 non-empty fields"
check_refused empty-secret 600 "client game:" "line 1: a client needs 2 non-empty fields"

status=0
"$BACKEND" --credentials-file "$WORK/missing" >"$WORK/missing.out" 2>&1 </dev/null || status=$?
[ "$status" = 2 ] && grep -q "cannot open the credentials file" "$WORK/missing.out" || fail "a missing file: status $status, $(cat "$WORK/missing.out")"

for option in "--client game:$SECRET" "--account acc1:Ana:ana@kovo.test:$PASSWORD" "--exchange-code code:acc1"; do
  status=0
  # shellcheck disable=SC2086
  "$BACKEND" --port 0 $option >"$WORK/cli.out" 2>&1 </dev/null || status=$?
  [ "$status" = 2 ] && grep -q "is not taken on the command line" "$WORK/cli.out" || fail "${option%% *} on the command line: status $status, $(cat "$WORK/cli.out")"
done

if [ "$(id -u)" = 0 ]; then
  write_case foreign 600 "$GOOD"
  chown 65534 "$WORK/foreign"
  check_refused foreign 600 "$GOOD" "belongs to another user"
fi

# A good file, under a umask that would leave new files readable by all.
write_case good 600 "$GOOD"
mkdir -p "$WORK/xmpp"
umask 022
start_backend_at "$WORK/good.port" "$WORK/good.out" --credentials-file "$WORK/good" \
  --xmpp-data-dir "$WORK/xmpp" --xmpp-domain kovo.test
URL="http://127.0.0.1:$(cat "$WORK/good.port")/account/api/oauth/token"
token() { curl -s -o /dev/null -w '%{http_code}' -u "$1" -d "$2" "$URL"; }
[ "$(token "game:$SECRET" grant_type=client_credentials)" = 200 ] || fail "the file's client does not log in"
[ "$(token "game:wrong" grant_type=client_credentials)" = 401 ] || fail "a wrong client secret is taken"
[ "$(token "game:$SECRET" "grant_type=password&username=ana@kovo.test&password=$PASSWORD")" = 200 ] || fail "the file's account does not log in"
[ "$(token "game:$SECRET" "grant_type=exchange_code&exchange_code=code-$SECRET")" = 200 ] || fail "the file's exchange code is not taken"
open=$(find "$WORK/xmpp" -mindepth 1 -perm /077 -print; find "$WORK/good.port" -perm /077 -print)
[ -z "$open" ] || fail "files the backend wrote are open to others: $open"
[ -n "$(find "$WORK/xmpp" -name '*.dat')" ] || fail "the backend wrote no XMPP account"

[ "$failures" = 0 ] || exit 1
echo "ok"
