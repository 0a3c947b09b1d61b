#!/usr/bin/env bash
# Runs one Windows test executable under Wine in a private prefix, quietly.
set -euo pipefail
prefix=$1; shift
command -v wine >/dev/null || { echo "wine is missing: run scripts/install-deps.sh" >&2; exit 1; }
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$prefix/system.reg" ]; then
  mkdir -p "$prefix"
  wineboot --init >/dev/null 2>&1 || true
  wineserver -w || true
fi
exec wine "$@"
