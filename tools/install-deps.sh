#!/usr/bin/env bash
# Installs every Debian package the project builds, runs or tests with.
# Safe to run again: apt-get only adds what is missing.
set -euo pipefail

PACKAGES=(
  # build
  cmake ninja-build g++ pkg-config clang libclang-rt-14-dev
  # Qt 6: widgets, SQL over the Firebird client, HTML view, printing
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins libqt6sql6-ibase
  qt6-webengine-dev qt6-translations-l10n libgl-dev
  # message reading, compound files, network, crypto
  libgmime-3.0-dev libgsf-1-dev libgsf-bin libcurl4-openssl-dev libssl-dev
  # Outlook data files (.pst, .ost) through libpst; readpst renders them for the tests to compare
  libpst-dev pst-utils
  # attachments' texts for the search: Office Open XML and OpenDocument are ZIPs (libzip),
  # PDF through pdftotext (poppler-utils, below) with poppler-data for Japanese, .doc/.xls through catdoc
  libzip-dev poppler-data catdoc
  # the body index's posting store
  # typing into a mail client's window (X11 XTest); file promises dropped from one (xcb)
  libx11-dev libxtst-dev libxcb1-dev
  # database: client, server, tools
  firebird3.0-server firebird3.0-utils firebird-dev
  # outside programs the application drives (pinentry-qt: GnuPG asks for a passphrase in a window)
  gnupg pinentry-qt xdg-utils tzdata
  # the reference TNEF unpacker the tests and the benchmark compare against
  tnef
  # printed pages read back as text; a real SMTP server (TLS, AUTH) for the sending tests
  poppler-utils python3-aiosmtpd openssl
  # a real IMAP server for the archiving tests (started by the tests, never as a system service)
  dovecot-imapd
  # a real Thunderbird for the mail-client sending test (it talks to itself over D-Bus)
  thunderbird dbus-daemon
  # dragging messages out of Thunderbird in the tests
  xdotool
  # Japanese glyphs
  fonts-noto-cjk adwaita-icon-theme
  # the Debian package and its checks: menu entry, AppStream data, lintian
  dpkg-dev desktop-file-utils appstream lintian
  # a display for headless runs, and screenshots of it
  xvfb xauth x11-apps x11-utils imagemagick
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi

export DEBIAN_FRONTEND=noninteractive
run() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo -E "$@"; fi; }
run apt-get update -q
run apt-get install -y -q --no-install-recommends "${missing[@]}"
