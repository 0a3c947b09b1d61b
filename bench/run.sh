#!/usr/bin/env bash
# Runs every benchmark built in the given build folder and prints mean, median and spread of
# ten repetitions. Extra arguments go to each benchmark (e.g. --benchmark_filter=heavy).
set -euo pipefail

build=${1:?usage: bench/run.sh BUILD_DIR [benchmark options]}
shift

shopt -s nullglob
benches=("$build"/bin/*_bench)
if [ ${#benches[@]} -eq 0 ]; then
  echo "No benchmarks in $build/bin (configure with -DTELLVANE_BUILD_BENCH=ON)." >&2
  exit 1
fi

status=0
for bench in "${benches[@]}"; do
  echo "== $(basename "$bench")"
  QT_QPA_PLATFORM=offscreen "$bench" --benchmark_repetitions=10 \
    --benchmark_report_aggregates_only=true "$@" || status=1
  echo
done
exit $status
