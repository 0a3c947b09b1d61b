#!/usr/bin/env bash
# Runs CTest in a TELLVANE_SANITIZE build with the sanitizers' options and our suppressions of
# third-party libraries. Every report fails its test: ASan always stops, UBSan was built not to
# recover, TSan is told to exit with an error.
#
#   tests/sanitizers/run.sh BUILD_DIR address|thread [ctest arguments...]
set -euo pipefail

build=${1:?build folder}
kind=${2:?address or thread}
shift 2
here=$(cd "$(dirname "$0")" && pwd)

case "$kind" in
  address)
    export ASAN_OPTIONS=detect_leaks=1:check_initialization_order=1:detect_invalid_pointer_pairs=0
    export LSAN_OPTIONS=suppressions=$here/lsan.supp:print_suppressions=0
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:suppressions=$here/ubsan.supp
    ;;
  thread)
    # second_deadlock_stack: a lock-order report then names both acquisitions.
    export TSAN_OPTIONS=suppressions=$here/tsan.supp:print_suppressions=0:exitcode=66:second_deadlock_stack=1
    ;;
  *)
    echo "unknown sanitizer: $kind" >&2
    exit 2
    ;;
esac

cd "$build"
ctest --output-on-failure "$@"
