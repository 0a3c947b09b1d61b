#!/usr/bin/env bash
# Runs every fuzz target of a TELLVANE_FUZZ build for a bounded time, PARALLEL at once, and
# prints one line per target. The seeds in fuzz/corpus/<target>/ are copied into the build
# folder first, so what a run finds never lands in the repository by accident.
#
#   fuzz/run.sh BUILD_DIR SECONDS [PARALLEL] [TARGET...]
#
# A crash, a hang (one input over 10 s), a sanitizer report or a broken invariant stops that
# target; the input is kept in BUILD_DIR/fuzz-artifacts/<target>/ and the run fails.
set -uo pipefail

build=${1:?build folder}
seconds=${2:?seconds per target}
parallel=${3:-4}
shift 3 2>/dev/null || shift $#
here=$(cd "$(dirname "$0")" && pwd)

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for exe in "$build"/bin/*_fuzz; do targets+=("$(basename "$exe" _fuzz)"); done
fi

run_one() {
  local target=$1
  local corpus="$build/fuzz-corpus/$target" artifacts="$build/fuzz-artifacts/$target"
  local log="$build/fuzz-logs/$target.log"
  # The CSV dialect detector reads only the first 8192 characters: longer inputs reach the cut.
  local max_len=8192
  [ "$target" = read_csv ] && max_len=20000
  # Workbook seeds are real archives of 5–15 KB.
  [ "$target" = workbook ] && max_len=65536
  # Reports with the returned message are a few kilobytes; their seeds are whole reports.
  [ "$target" = classify ] && max_len=32768
  mkdir -p "$corpus" "$artifacts" "$(dirname "$log")"
  cp -n "$here/corpus/$target"/* "$corpus"/ 2>/dev/null
  # Leaks are checked too; halt_on_error keeps one report per input.
  ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:abort_on_error=1 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$build/bin/${target}_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -max_len="$max_len" -print_final_stats=1 -artifact_prefix="$artifacts/" "$corpus" >"$log" 2>&1
  local code=$?
  local runs
  runs=$(grep -ao 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' | tail -1)
  if [ $code -eq 0 ]; then
    printf '%-16s ok      %12s runs  %6s inputs in corpus\n' "$target" "${runs:-?}" \
      "$(ls "$corpus" | wc -l)"
  else
    printf '%-16s FAILED  %12s runs  see %s\n' "$target" "${runs:-?}" "$log"
  fi
  return $code
}

export -f run_one
export build seconds here
printf '%s\n' "${targets[@]}" | xargs -P "$parallel" -I{} bash -c 'run_one "$@"' _ {}
