#!/usr/bin/env bash
# with-secret-service.sh COMMAND [ARGS...] — runs COMMAND with a private, unlocked Secret
# Service: its own D-Bus session and a gnome-keyring-daemon whose keyring lives in a
# throw-away HOME. The user's own session bus and keyring are never reachable from it.
set -euo pipefail
for tool in dbus-run-session gnome-keyring-daemon; do
  command -v "$tool" >/dev/null || { echo "$tool is missing: run scripts/install-deps.sh" >&2; exit 1; }
done

home=$(mktemp -d "${TMPDIR:-/tmp}/tellvane-keyring.XXXXXX")
trap 'rm -rf "$home"' EXIT
mkdir -m 700 "$home/run"
export HOME=$home XDG_RUNTIME_DIR=$home/run XDG_DATA_HOME=$home/data \
  XDG_CONFIG_HOME=$home/config XDG_CACHE_HOME=$home/cache
unset DBUS_SESSION_BUS_ADDRESS DISPLAY WAYLAND_DISPLAY
# Tests that would otherwise refuse to touch a keyring look for this.
export TELLVANE_PRIVATE_SECRET_SERVICE=1

# The inner shell starts the keyring and waits until it owns its bus name, so the command's
# first question is answered by this daemon rather than by a bus-activated one.
dbus-run-session -- bash -c '
  set -euo pipefail
  printf "tellvane-test" | gnome-keyring-daemon --unlock --components=secrets --daemonize >/dev/null
  for _ in $(seq 100); do
    if dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
         org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null |
       grep -q "boolean true"; then
      exec "$@"
    fi
    sleep 0.1
  done
  echo "gnome-keyring-daemon did not take org.freedesktop.secrets" >&2
  exit 1
' with-secret-service "$@" 2> >(grep -v "Failed to set fd limit" >&2)
