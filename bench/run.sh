#!/usr/bin/env bash
# Runs every benchmark built in the given build folder, each figure in a process of its own,
# and prints one table: figure, median of the repetitions, peak memory. Extra arguments go to
# each benchmark (e.g. --benchmark_filter=heavy). The JSON of every run stays in
# BUILD_DIR/bench-results/.
set -euo pipefail

build=${1:?usage: bench/run.sh BUILD_DIR [benchmark options]}
shift
export QT_QPA_PLATFORM=offscreen
# A bench that starts the tests' peers (imap_bench) finds their scripts through it, as CTest's do.
export TELLVANE_SOURCE_DIR=${TELLVANE_SOURCE_DIR:-$(cd "$(dirname "$0")/.." && pwd)}
exec python3 "$(dirname "$0")/bench_report.py" "$build" "$@"
