#!/usr/bin/env bash
# Runs one Windows program under Wine in a private prefix, quietly, and exits with its code:
#
#   scripts/run-wine-test.sh PREFIX PROGRAM.exe [ARGS...]
#
# CTest calls it for every Windows test; scripts/wine-prefix.sh makes the prefix the first
# time. Beside the program runs the host launcher
# (tests/peers/host_launcher.py), through which a Windows test starts the Python peers and
# other programs of this machine; it is stopped with the program.
set -euo pipefail
prefix=$1
shift
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$here/wine-env.sh"
wine_env "$prefix"

bash "$here/wine-prefix.sh" "$prefix"
# The first Windows program of a prefix starts its wineserver and system services, which would
# inherit this program's output and hold CTest's pipe open long after it ended: start them here,
# apart from it. Another test may have done so already.
(
  wineserver -p10 || true
  "$WINE" cmd /c exit
) </dev/null >/dev/null 2>&1 || true

launcher=
port_file=$(mktemp)
rm -f "$port_file"
cleanup() {
  [ -n "$launcher" ] && kill "$launcher" 2>/dev/null || true
  rm -f "$port_file" "${output:-}"
}
trap cleanup EXIT
python3 "$here/../tests/peers/host_launcher.py" --prefix "$prefix" --port-file "$port_file" &
launcher=$!
for _ in $(seq 100); do
  [ -s "$port_file" ] && break
  sleep 0.05
done
[ -s "$port_file" ] || { echo "the host launcher did not start" >&2; exit 1; }
export TELLVANE_HOST_LAUNCHER=127.0.0.1:$(cat "$port_file")

# The program writes into a file, not into CTest's pipe: the console host Wine starts for a
# program that another one killed can outlive everything for minutes, and while it held the
# pipe CTest waited for it long after the test had ended.
output=$(mktemp)
set +e
"$WINE" "$@" >"$output" 2>&1
code=$?
# A program that failed without a word never ran: while a new prefix's first programs start,
# one may reach a Wine server that is just going away (seen once in a hundred: a test that
# prints before anything else ended at once, silent). Such a start is tried once more; a
# program that ran and failed has said something, and keeps its failure.
if [ "$code" -ne 0 ] && [ ! -s "$output" ]; then
  "$WINE" "$@" >"$output" 2>&1
  code=$?
fi
set -e
cat "$output"
rm -f "$output"
exit $code
