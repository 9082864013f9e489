#!/usr/bin/env bash
# Runs the benchmark programs of a build and prints, for every figure with a target, ours, the
# reference measured in the same run, the ratio, the target and whether it is met.
#   Scripts/run-benchmarks.sh BUILD_DIR [extra Google Benchmark flags...]
# Exits non-zero when a program is missing or fails to run; a missed target is reported, not
# treated as a failure.
set -uo pipefail

if [ $# -lt 1 ]; then
  echo "usage: $0 BUILD_DIR [benchmark flags...]" >&2
  exit 2
fi
BUILD_DIR=$1
shift
BIN="$BUILD_DIR/Binaries"

# Program and the flags it runs with. The short ones run three times and report medians; the
# request road times three batches of its own. The title cache and the party messages (whose
# server is another process, competing for the CPUs) interleave their runs with the reference's,
# so that a change in the machine's load falls on both.
PROGRAMS=(
  "KovoJsonBenchmark|--benchmark_repetitions=3 --benchmark_report_aggregates_only=true"
  "KovoXmppStreamBenchmark|--benchmark_repetitions=3 --benchmark_report_aggregates_only=true"
  "KovoXmppLargeStanzaBenchmark|--benchmark_repetitions=3 --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true"
  "KovoIdleTickBenchmark|--benchmark_repetitions=3 --benchmark_report_aggregates_only=true"
  "KovoRequestRoadBenchmark|"
  "KovoTitleCacheBenchmark|--benchmark_repetitions=7 --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true"
  "KovoCatalogBenchmark|--benchmark_repetitions=3 --benchmark_report_aggregates_only=true"
  "KovoStompBenchmark|--benchmark_repetitions=3 --benchmark_report_aggregates_only=true"
  "KovoOversizedAnswerBenchmark|"
  "KovoLongFrameBenchmark|"
  "KovoPartyMessageBenchmark|--benchmark_repetitions=3 --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true"
)

LINES=$(mktemp)
OUTPUT=$(mktemp)
trap 'rm -f "$LINES" "$OUTPUT"' EXIT
STATUS=0

for entry in "${PROGRAMS[@]}"; do
  program=${entry%%|*}
  flags=${entry#*|}
  if [ ! -x "$BIN/$program" ]; then
    echo "== $program: not built (its module is missing from this build)"
    printf 'KOVO-BENCH\t%s\tnot built\t-\t-\t-\t-\terror\n' "$program" >> "$LINES"
    STATUS=1
    continue
  fi
  echo "== $program"
  # shellcheck disable=SC2086
  "$BIN/$program" $flags "$@" | tee "$OUTPUT"
  rc=${PIPESTATUS[0]}
  grep '^KOVO-BENCH' "$OUTPUT" >> "$LINES"
  if [ "$rc" -ne 0 ]; then
    echo "== $program exited with $rc"
    printf 'KOVO-BENCH\t%s\texited with %s\t-\t-\t-\t-\terror\n' "$program" "$rc" >> "$LINES"
    STATUS=1
  fi
done

echo
echo "== Summary (ratio: reference time / ours for speed, ours / input or limit for memory) =="
awk -F'\t' '
  $8 != "info" { rows[++n] = $0
    for (i = 2; i <= 8; i++) if (length($i) > w[i]) w[i] = length($i) }
  END {
    split("program figure ours reference ratio target result", h, " ")
    for (i = 2; i <= 8; i++) if (length(h[i-1]) > w[i]) w[i] = length(h[i-1])
    fmt = "%-" w[2] "s  %-" w[3] "s  %-" w[4] "s  %-" w[5] "s  %" w[6] "s  %-" w[7] "s  %s\n"
    printf fmt, h[1], h[2], h[3], h[4], h[5], h[6], h[7]
    for (r = 1; r <= n; r++) { split(rows[r], f, "\t"); printf fmt, f[2], f[3], f[4], f[5], f[6], f[7], f[8] }
    if (n == 0) print "(no figures)"
  }' "$LINES"
met=$(awk -F'\t' '$8 == "met"' "$LINES" | wc -l)
missed=$(awk -F'\t' '$8 == "MISSED"' "$LINES" | wc -l)
errors=$(awk -F'\t' '$8 == "error"' "$LINES" | wc -l)
echo "targets met: $met, missed: $missed, errors: $errors"
exit $STATUS
