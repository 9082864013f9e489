#!/usr/bin/env bash
# Runs every fuzz target of a build.
#   Scripts/run-fuzzers.sh BUILD_DIR ci      each target over its seed corpus, then a short run
#                                           (FUZZ_CI_SECONDS, default 10) from those seeds
#   Scripts/run-fuzzers.sh BUILD_DIR long    each target for FUZZ_SECONDS (default 60), growing a
#                                           working corpus in BUILD_DIR/fuzz-corpus/<target>;
#                                           with FUZZ_RUNS set, for that many executions instead
# FUZZ_TARGETS (names, blank-separated) limits either mode to those targets.
# A finding (crash, leak, time-out, broken property) stops with its reproducer saved under
# BUILD_DIR/fuzz-findings/<target>/ and a non-zero exit; each target's execution count is printed.
set -uo pipefail

if [ $# -lt 2 ]; then
  echo "usage: $0 BUILD_DIR ci|long" >&2
  exit 2
fi
BUILD_DIR=$(cd "$1" && pwd)
MODE=$2
ROOT=$(cd "$(dirname "$0")/.." && pwd)
SEEDS="$ROOT/Fuzz/Corpus"
BIN="$BUILD_DIR/Binaries"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

case "$MODE" in
  ci) SECONDS_PER_TARGET=${FUZZ_CI_SECONDS:-10} ;;
  long) SECONDS_PER_TARGET=${FUZZ_SECONDS:-60} ;;
  *) echo "unknown mode $MODE" >&2; exit 2 ;;
esac

LIMIT=(-max_total_time="$SECONDS_PER_TARGET")
LIMIT_TEXT="${SECONDS_PER_TARGET}s"
if [ "$MODE" = long ] && [ -n "${FUZZ_RUNS:-}" ]; then
  LIMIT=(-runs="$FUZZ_RUNS")
  LIMIT_TEXT="$FUZZ_RUNS runs"
fi

STATUS=0
for seeds in "$SEEDS"/*/; do
  target=$(basename "$seeds")
  if [ -n "${FUZZ_TARGETS:-}" ] && [[ " $FUZZ_TARGETS " != *" $target "* ]]; then
    continue
  fi
  exe="$BIN/$target"
  if [ ! -x "$exe" ]; then
    echo "$target: not built" >&2
    STATUS=1
    continue
  fi
  findings="$BUILD_DIR/fuzz-findings/$target"
  mkdir -p "$findings"
  log=$(mktemp)
  # Every seed must pass on its own first: a regression shows here with the seed's name.
  if ! "$exe" -runs=0 "$seeds" >"$log" 2>&1; then
    echo "$target: FAILED on its seed corpus"; tail -40 "$log"; rm -f "$log"; STATUS=1; continue
  fi
  work="$BUILD_DIR/fuzz-corpus/$target"
  if [ "$MODE" = ci ]; then
    work=$(mktemp -d)
  fi
  mkdir -p "$work"
  # Inputs up to 64 KiB; a single input that takes over 10 s counts as a hang.
  started=$(date +%s)
  if "$exe" "${LIMIT[@]}" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="$findings/" -print_final_stats=1 "$work" "$seeds" >"$log" 2>&1; then
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$')
    echo "$target: ok, ${runs:-?} executions in $(( $(date +%s) - started ))s (limit $LIMIT_TEXT)"
  else
    echo "$target: FINDING (reproducer in $findings)"; grep -v '^#' "$log" | tail -60; STATUS=1
  fi
  [ "$MODE" = ci ] && rm -rf "$work"
  rm -f "$log"
done
exit $STATUS
