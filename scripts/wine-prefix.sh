#!/usr/bin/env bash
# Makes a private Wine prefix for the Windows build, once; run again, it only brings its fonts
# up to date. Several callers at the same moment wait for the first one.
#
#   scripts/wine-prefix.sh PREFIX
#
# Wine's own fonts go into C:\windows\Fonts, where Windows programs (and Qt) look for them;
# Debian installs them elsewhere. Beside them DejaVu Sans, which has the arrows of "Dalej →"
# that Wine's Tahoma lacks; and Wine is kept from every other font of the machine
# (scripts/wine-env.sh), so that the same build draws the same pages on any Debian machine.
# With TELLVANE_WINE_POLISH=1 the user's LOCALAPPDATA and temporary folder lie under a folder
# with Polish letters and spaces in its name, as on the machine of a user called "Zażółć Gęślą".
set -euo pipefail
prefix=$1
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$here/wine-env.sh"
wine_env "$prefix"

mkdir -p "$(dirname "$prefix")"
exec 9>"$prefix.lock"
flock 9
# The fonts come before the check, so that a prefix made before they did gets them too. A file
# is replaced only when it differs, and then by a rename: a program of another test may be
# reading it.
place() {
  if ! cmp -s "$1" "$2"; then
    cp "$1" "$2.new"
    mv -f "$2.new" "$2"
  fi
}
mkdir -p "$prefix/fontconfig"
cat >"$prefix/fontconfig/fonts.conf.wanted" <<CONF
<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<!-- No folder of this machine: Wine reads C:\windows\Fonts of the prefix itself. -->
<fontconfig>
  <cachedir>$prefix/fontconfig/cache</cachedir>
</fontconfig>
CONF
place "$prefix/fontconfig/fonts.conf.wanted" "$FONTCONFIG_FILE"
fonts=$prefix/drive_c/windows/Fonts
mkdir -p "$fonts"
for font in /usr/share/wine/fonts/*.ttf /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf \
  /usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf; do
  place "$font" "$fonts/$(basename "$font")"
done
[ -f "$prefix/.tellvane-ready" ] && exit 0

"$WINE" wineboot --init >/dev/null 2>&1 || true
wineserver -w || true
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
