#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Tellvane needs.
# Works as root or through sudo; does nothing when everything is already present.
set -euo pipefail

PACKAGES=(
  # build
  build-essential cmake ninja-build pkg-config clang-format
  qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev qt6-qpa-plugins
  # Qt's own Polish texts (standard buttons, file dialogs), bundled with the program
  qt6-translations-l10n
  libsqlite3-dev libssl-dev libcurl4-openssl-dev nlohmann-json3-dev
  libsecret-1-dev libglib2.0-dev libgmime-3.0-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  # fuzzing (libFuzzer comes with clang's runtime)
  clang libclang-rt-14-dev
  # benchmarks: the peak memory of each figure
  time
  # test peers
  python3 python3-aiosmtpd openssl ca-certificates
  dbus dbus-x11 gnome-keyring libsecret-tools
  g++-mingw-w64-x86-64 wine64 wine
  chromium libnss3-tools
  xvfb xauth fonts-dejavu-core
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "Brak uprawnień roota i programu sudo: zainstaluj ${missing[*]}" >&2; exit 1; }
  SUDO=sudo
fi
echo "Instaluję brakujące pakiety: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
