#!/usr/bin/env bash
# The Windows installer as a user meets it, under Wine, in a fresh prefix whose user folders
# (LOCALAPPDATA, the temporary folder) have Polish letters and spaces in their path:
#
#   scripts/windows-installer-test.sh BUILD_DIR
#
# silent install; the Start-menu entry and the "Apps" entry; the self-check from the installed
# folder (ok, frozen, platform windows); tellvane-cli reading a CSV file with Polish letters in
# its path; the installed program starting and showing its window, grabbed from the screen; a
# credential stored the program's way; the uninstaller's page, which names the data folder and
# offers to remove it with the saved passwords (grabbed, then closed); silent uninstall, after
# which the program's folder, its Start-menu entry and its "Apps" entry are gone while the data
# folder and the credential are exactly as they were; and install and silent uninstall again
# with /REMOVEDATA, the tick's answer, after which the data folder and the "Tellvane:"
# credentials are gone too. Pictures and reports land in BUILD_DIR/test-output/installer/.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=$(cd "$1" && pwd)

if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1600x1000x24" bash "${BASH_SOURCE[0]}" "$@"
fi

fail() {
  echo "windows-installer-test: $*" >&2
  exit 1
}
step() { echo "== $*"; }

installer=$(ls "$build"/Tellvane-*-x64-setup.exe 2>/dev/null | head -n 1)
[ -n "$installer" ] || fail "no installer in $build (cmake --build $build --target windows_installer)"
version=$(basename "$installer" | sed 's/^Tellvane-\(.*\)-x64-setup\.exe$/\1/')
out=$build/test-output/installer
rm -rf "$out"
mkdir -p "$out"

prefix=$build/wineprefix-installer
rm -rf "$prefix" "$prefix.lock"
TELLVANE_WINE_POLISH=1 bash "$here/wine-prefix.sh" "$prefix"
. "$here/wine-env.sh"
wine_env "$prefix"

user=$(id -un)
local_unix="$prefix/drive_c/users/$user/Zażółć Gęślą/AppData/Local"
local_windows="C:\\users\\$user\\Zażółć Gęślą\\AppData\\Local"
program="$local_unix/Programs/Tellvane"
program_windows="$local_windows\\Programs\\Tellvane"
data="$local_unix/Tellvane"
shortcut="$prefix/drive_c/users/$user/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Tellvane.lnk"
apps_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Tellvane'
probe=$build/bin/vault_probe.exe

step "silent install of $(basename "$installer") ($(du -k "$installer" | cut -f1) KiB)"
"$WINE" "$installer" /S
wineserver -w
[ -f "$program/tellvane.exe" ] || fail "nothing installed in $program"
[ -f "$shortcut" ] || fail "no Start-menu entry at $shortcut"
"$WINE" reg query "$apps_key" /v DisplayVersion 2>/dev/null | grep -q "$version" ||
  fail "no \"Apps\" entry for version $version"
echo "   installed: $(du -sk "$program" | cut -f1) KiB in $program_windows"

step "self-check from the installed folder"
report_windows="$local_windows\\raport autotestu.json"
set +e
"$WINE" "$program/tellvane.exe" --runtime-check "$report_windows"
code=$?
set -e
cp "$local_unix/raport autotestu.json" "$out/runtime-check.json" 2>/dev/null ||
  fail "the self-check wrote no report (exit code $code)"
python3 - "$out/runtime-check.json" "$code" <<'EOF'
import json, sys
report = json.load(open(sys.argv[1], encoding="utf-8"))
problems = [f"{key} is {report.get(key)!r}, not {want!r}"
            for key, want in (("ok", True), ("frozen", True), ("platform", "windows"))
            if report.get(key) != want]
if sys.argv[2] != "0":
    problems.append(f"exit code {sys.argv[2]}")
if problems:
    sys.exit("the installed self-check failed: " + "; ".join(problems) + "\n" + json.dumps(report, indent=2))
print("   ok, frozen, platform windows, Qt", report.get("qt_version"))
EOF

step "tellvane-cli reads a CSV file whose path has Polish letters and spaces"
mkdir -p "$local_unix/Moje kontakty"
printf 'email,imie,subject\r\nanna@example.com,Żaneta,Zaproszenie\r\nzły adres,Łucja,Zaproszenie\r\n' \
  >"$local_unix/Moje kontakty/Lista gości ąęłńóśźż.csv"
"$WINE" "$program/tellvane-cli.exe" csv "$local_windows\\Moje kontakty\\Lista gości ąęłńóśźż.csv" \
  >"$out/cli-csv.json" || true
python3 - "$out/cli-csv.json" <<'EOF'
import json, sys
text = open(sys.argv[1], "rb").read().decode("utf-8")
try:
    rows = json.loads(text)["rows"]
except (ValueError, KeyError):
    sys.exit("tellvane-cli did not read the file:\n" + text)
values = [row["values"].get("imie") for row in rows]
errors = [bool(row.get("error")) for row in rows]
if values != ["Żaneta", "Łucja"] or errors != [False, True]:
    sys.exit("tellvane-cli read the file wrongly:\n" + text)
print("   two rows, the Polish names intact, the bad address refused")
EOF

# Waits for the window titled TITLE and saves what the screen shows of it as NAME.png.
grab_window() {
  local title=$1 name=$2 window= geometry x y w h
  for _ in $(seq 120); do
    window=$(xwininfo -root -tree 2>/dev/null | awk -v t="\"$title\"" 'index($0, t) { print $1; exit }')
    [ -n "$window" ] && break
    sleep 0.5
  done
  [ -n "$window" ] || fail "no window titled $title appeared"
  sleep 4 # let it paint
  geometry=$(xwininfo -id "$window")
  x=$(sed -n 's/.*Absolute upper-left X: *\(-\?[0-9]*\).*/\1/p' <<<"$geometry")
  y=$(sed -n 's/.*Absolute upper-left Y: *\(-\?[0-9]*\).*/\1/p' <<<"$geometry")
  w=$(sed -n 's/.*Width: *\([0-9]*\).*/\1/p' <<<"$geometry")
  h=$(sed -n 's/.*Height: *\([0-9]*\).*/\1/p' <<<"$geometry")
  xwd -root -silent >"$out/screen.xwd"
  python3 "$here/xwd_to_png.py" "$out/screen.xwd" "$out/$name.png" "$x" "$y" "$w" "$h"
  rm -f "$out/screen.xwd"
  echo "   grabbed ${w}x${h}: $out/$name.png"
}

step "the installed program starts and shows its window"
"$WINE" "$program/tellvane.exe" &
app=$!
grab_window Tellvane installed-window
"$WINE" taskkill /IM tellvane.exe >/dev/null 2>&1 || true
for _ in $(seq 40); do
  kill -0 "$app" 2>/dev/null || break
  sleep 0.5
done
kill "$app" 2>/dev/null || true
wineserver -w
[ -d "$data" ] || fail "the program made no data folder at $data"

step "a credential and a file of the user's, which uninstalling must leave alone"
"$WINE" "$probe" put installer-test "zostaje po odinstalowaniu"
echo "moje notatki" >"$data/notatki użytkownika.txt"
before=$(cd "$data" && find . -type f -print0 | sort -z | xargs -0 sha256sum)

step "the uninstaller's page names the data folder and offers to remove it"
"$WINE" "$program/uninstall.exe" &
grab_window "Odinstalowanie programu Tellvane" uninstaller
wineserver -k || true # closes it before anything is removed
wineserver -w || true
[ -f "$program/tellvane.exe" ] || fail "closing the uninstaller's first page removed the program"

# Uninstalls silently with the given options and checks that the program and its entries went.
uninstall() {
  "$WINE" "$program/uninstall.exe" /S "$@"
  for _ in $(seq 120); do
    [ -e "$program" ] || break
    sleep 0.5
  done
  wineserver -w
  [ ! -e "$program" ] || fail "left behind in $program: $(cd "$program" && find . | head -20 | tr '\n' ' ')"
  [ ! -e "$shortcut" ] || fail "the Start-menu entry is still there"
  ! "$WINE" reg query "$apps_key" >/dev/null 2>&1 || fail "the \"Apps\" entry is still there"
}

step "silent uninstall, the tick left off"
uninstall
after=$(cd "$data" && find . -type f -print0 | sort -z | xargs -0 sha256sum)
[ "$before" = "$after" ] || fail "the data folder changed: $(diff <(echo "$before") <(echo "$after"))"
[ "$("$WINE" "$probe" get installer-test | tr -d '\r')" = "zostaje po odinstalowaniu" ] ||
  fail "the credential did not survive uninstalling"
echo "   program folder, Start-menu and Apps entries gone; data folder and credential intact"

step "install again, then silent uninstall with the tick (/REMOVEDATA)"
"$WINE" "$installer" /S
wineserver -w
[ -f "$program/tellvane.exe" ] || fail "nothing installed in $program the second time"
"$WINE" "$probe" put installer-test-2 "usunięte z programem"
uninstall /REMOVEDATA
[ ! -e "$data" ] || fail "the data folder is still there: $(cd "$data" && find . | head -20 | tr '\n' ' ')"
for key in installer-test installer-test-2; do
  set +e
  "$WINE" "$probe" get "$key" >/dev/null 2>&1
  code=$?
  set -e
  [ "$code" = 1 ] || fail "the credential $key is still there (vault_probe exit code $code)"
done
echo "   program, data folder and both Tellvane: credentials gone"

echo "windows-installer-test: passed"
