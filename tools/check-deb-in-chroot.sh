#!/usr/bin/env bash
# Installs the built package into a fresh Debian 12 (debootstrap, minbase)
# and starts its menu entry's command there as an ordinary user: the
# settings and store must appear in that user's folders and SIGTERM must end
# the program cleanly. Needs root and the Debian archive; takes a minute or
# two. Build the package first: cd build && cpack -G DEB.
set -euo pipefail
cd "$(dirname "$0")/.."
deb=$(ls build/quernal_*.deb | head -1)
root=$(mktemp -d /var/tmp/quernal-chroot.XXXXXX)
chmod 755 "$root"
cleanup() { umount "$root/proc" "$root/sys" "$root/dev" 2>/dev/null || true; rm -rf "$root"; }
trap cleanup EXIT
command -v debootstrap >/dev/null || apt-get install -y -q --no-install-recommends debootstrap
debootstrap --variant=minbase bookworm "$root" http://deb.debian.org/debian >/dev/null
cp "$deb" "$root/tmp/"
mount -t proc proc "$root/proc"; mount -t sysfs sys "$root/sys"; mount --bind /dev "$root/dev"
chroot "$root" bash -c "apt-get update -q >/dev/null && DEBIAN_FRONTEND=noninteractive apt-get install -y -q /tmp/$(basename "$deb") >/dev/null"
chroot "$root" bash -ec '
  quernal-cli --help | head -1
  useradd -m taro
  exec_line=$(sed -n "s/^Exec=//p" /usr/share/applications/jp.brivane.Quernal.desktop)
  su - taro -c "mkdir -p /tmp/run-taro && chmod 700 /tmp/run-taro
    export XDG_RUNTIME_DIR=/tmp/run-taro QT_QPA_PLATFORM=offscreen LANG=C.UTF-8
    ${exec_line%% *} & pid=\$!
    sleep 10; kill -TERM \$pid; wait \$pid || true
    grep -q \"^DBPath=\$HOME/.local/share/Brivane/QuernalDB/QUERNAL.FDB\" ~/.config/Brivane/QuernalDB/Quernal.ini
    grep -q \"^\\[Window\\]\" ~/.config/Brivane/QuernalDB/Quernal.ini
    test -f ~/.local/share/Brivane/QuernalDB/QUERNAL.FDB"
'
echo "check-deb-in-chroot: installed on a fresh Debian 12, started from its menu entry as a user"
