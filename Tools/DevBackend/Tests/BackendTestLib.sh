# What the development backend's route tests share; sourced, after `set -euo pipefail`.
#
#   backend_test_init BUILD_DIR NAME   the backend's path, a work folder removed on exit, fail()
#   start_backend [ARGS...]            starts it on a free port with $WORK/credentials; sets BASE
#   start_backend_at PORT_FILE OUT [ARGS...]   the same with other files, no BASE
#   grant CLIENT FORM                  an access token for that client's grant, or nothing
#   call METHOD PATH TOKEN BODY        the answer's body to $WORK/body; prints "STATUS ERRORCODE"
#   expect NAME WANT METHOD PATH TOKEN BODY
#   json_field NAME                    the first string field of that name in $WORK/body

backend_test_init() {
  BACKEND="${1:?usage: $0 BUILD_DIR}/Binaries/KovoDevBackend"
  WORK=$(mktemp -d "/tmp/kovo-$2-XXXXXX")
  BACKEND_PID=""
  failures=0
  trap backend_test_cleanup EXIT
  SECRET="s3cret-$(od -An -tx1 -N8 /dev/urandom | tr -d ' \n')"
}

backend_test_cleanup() {
  if [ -n "$BACKEND_PID" ]; then kill "$BACKEND_PID" 2>/dev/null || true; wait "$BACKEND_PID" 2>/dev/null || true; fi
  rm -rf "$WORK"
}

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Writes the credentials file (one line an argument), owner-only as the backend demands.
write_credentials() {
  printf '%s\n' "$@" >"$WORK/credentials"
  chmod 600 "$WORK/credentials"
}

# start_backend_at PORT_FILE OUT_FILE [ARGS...]: waits until the backend has written its port.
start_backend_at() {
  local port_file=$1 out=$2
  shift 2
  "$BACKEND" --port 0 --port-file "$port_file" "$@" >"$out" 2>&1 </dev/null &
  BACKEND_PID=$!
  for _ in $(seq 1200); do
    [ -s "$port_file" ] && break
    kill -0 "$BACKEND_PID" 2>/dev/null || break
    sleep 0.05
  done
  [ -s "$port_file" ] || { echo "FAIL: the backend did not start: $(cat "$out")"; exit 1; }
}

start_backend() {
  start_backend_at "$WORK/port" "$WORK/backend.out" --credentials-file "$WORK/credentials" "$@"
  BASE="http://127.0.0.1:$(cat "$WORK/port")"
}

grant() {
  curl -s -u "$1:$SECRET" -d "$2" "$BASE/account/api/oauth/token" | sed -n 's/.*"access_token":"\([^"]*\)".*/\1/p'
}

error_code() { sed -n 's/.*"errorCode":"errors\.com\.dravikgames\.\([^"]*\)".*/\1/p' "$1"; }

call() {
  local auth=()
  [ -n "$3" ] && auth=(-H "Authorization: bearer $3")
  local status
  status=$(curl -s -o "$WORK/body" -w '%{http_code}' -X "$1" "${auth[@]}" -H 'Content-Type: application/json' --data-binary "$4" "$BASE$2")
  printf '%s %s\n' "$status" "$(error_code "$WORK/body")"
}

expect() {
  local name=$1 want=$2
  shift 2
  local got
  got=$(call "$@")
  [ "$got" = "$want" ] || fail "$name: got \"$got\", expected \"$want\""
}

json_field() { sed -n "s/.*\"$1\":\"\\([^\"]*\\)\".*/\\1/p" "$WORK/body" | head -n 1; }
