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
  libsecret-1-dev libglib2.0-dev libgmime-3.0-dev libminizip-dev zlib1g-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  # fuzzing (libFuzzer comes with clang's runtime)
  clang libclang-rt-14-dev
  # benchmarks: the peak memory of each figure
  time
  # test peers
  python3 python3-aiosmtpd openssl ca-certificates
  # a production submission server, started privately by the tests; uidmap lets an ordinary
  # user run it in a user namespace (root needs nothing more)
  postfix dovecot-core uidmap
  # the mailbox the inbox reading tests read over IMAP, fed by that Postfix over LMTP
  dovecot-imapd dovecot-lmtpd
  dbus dbus-x11 gnome-keyring libsecret-tools
  g++-mingw-w64-x86-64 wine64 wine
  chromium libnss3-tools
  # the test workbooks are made by a real spreadsheet program
  libreoffice-calc-nogui python3-uno
  xvfb xauth fonts-dejavu-core
  # the preview test watches every file and network call of the process showing a message
  strace
  # make windows: the cross toolchain from Debian's sources, the fonts a Wine prefix needs, and
  # the installer compiler
  g++-mingw-w64-x86-64-posix dpkg-dev meson autoconf automake libtool gtk-doc-tools tcl
  fonts-wine nsis x11-apps x11-utils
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

# Postfix and Dovecot are here only for the tests, which start their own private instances.
# Installing them must neither ask questions nor start (or leave enabled) a mail service of the
# machine: Postfix gets no configuration at all, and while the packages are installed a
# policy-rc.d refuses every service start, unless the machine already has one of its own.
mail_services=()
for p in postfix dovecot-core dovecot-imapd dovecot-lmtpd; do
  if [[ " ${missing[*]} " == *" $p "* ]]; then mail_services+=("$p"); fi
done
own_policy=""
if [ ${#mail_services[@]} -gt 0 ]; then
  echo "postfix postfix/main_mailer_type select No configuration" | $SUDO debconf-set-selections
  if [ ! -e /usr/sbin/policy-rc.d ]; then
    own_policy=/usr/sbin/policy-rc.d
    printf '#!/bin/sh\n# Written by Tellvane install-deps.sh while it installs packages.\nexit 101\n' |
      $SUDO tee "$own_policy" >/dev/null
    $SUDO chmod 755 "$own_policy"
    trap '$SUDO rm -f "$own_policy"' EXIT
  fi
fi

$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"

# Installed now, so nothing of the machine's own was using them: keep them off at boot too.
for p in "${mail_services[@]}"; do
  service=${p%%-*}
  if [ -d /run/systemd/system ]; then
    $SUDO systemctl disable --now "$service.service" >/dev/null 2>&1 || true
    if [ "$service" = dovecot ]; then
      $SUDO systemctl disable --now dovecot.socket >/dev/null 2>&1 || true
    fi
  elif [ -x /usr/sbin/update-rc.d ] && [ -e "/etc/init.d/$service" ]; then
    $SUDO update-rc.d "$service" disable >/dev/null 2>&1 || true
  fi
done
