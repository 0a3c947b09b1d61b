#!/usr/bin/env bash
# Makes a private Wine prefix for the Windows build, once; run again, it does nothing. Several
# callers at the same moment wait for the first one.
#
#   scripts/wine-prefix.sh PREFIX
#
# Wine's own fonts go into C:\windows\Fonts, where Windows programs (and Qt) look for them;
# Debian installs them elsewhere. With TELLVANE_WINE_POLISH=1 the user's LOCALAPPDATA and
# temporary folder lie under a folder with Polish letters and spaces in its name, as on the
# machine of a user called "Zażółć Gęślą".
set -euo pipefail
prefix=$1
WINE=/usr/lib/wine/wine64 # Debian puts no wine64 on the PATH
[ -x "$WINE" ] || { echo "wine64 is missing: run scripts/install-deps.sh" >&2; exit 1; }
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

mkdir -p "$(dirname "$prefix")"
exec 9>"$prefix.lock"
flock 9
[ -f "$prefix/.tellvane-ready" ] && exit 0

mkdir -p "$prefix"
"$WINE" wineboot --init >/dev/null 2>&1 || true
wineserver -w || true
fonts=$prefix/drive_c/windows/Fonts
mkdir -p "$fonts"
cp -f /usr/share/wine/fonts/*.ttf "$fonts/"
reg() { "$WINE" reg add "$1" /v "$2" /t "$3" /d "$4" /f >/dev/null 2>&1; }
# ClearType, as Windows draws text out of the box (Wine's default is plain grey smoothing).
desktop='HKCU\Control Panel\Desktop'
reg "$desktop" FontSmoothing REG_SZ 2
reg "$desktop" FontSmoothingType REG_DWORD 2
reg "$desktop" FontSmoothingGamma REG_DWORD 1400
reg "$desktop" FontSmoothingOrientation REG_DWORD 1

if [ "${TELLVANE_WINE_POLISH:-}" = 1 ]; then
  user=$(id -un)
  local_data="C:\\users\\$user\\Zażółć Gęślą\\AppData\\Local"
  mkdir -p "$prefix/drive_c/users/$user/Zażółć Gęślą/AppData/Local/Temp"
  reg 'HKCU\Volatile Environment' LOCALAPPDATA REG_SZ "$local_data"
  reg 'HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\User Shell Folders' \
    'Local AppData' REG_EXPAND_SZ "$local_data"
  reg 'HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\Shell Folders' \
    'Local AppData' REG_SZ "$local_data"
  reg 'HKCU\Environment' TEMP REG_EXPAND_SZ "$local_data\\Temp"
  reg 'HKCU\Environment' TMP REG_EXPAND_SZ "$local_data\\Temp"
fi
wineserver -w || true
touch "$prefix/.tellvane-ready"
