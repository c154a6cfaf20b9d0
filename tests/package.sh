#!/usr/bin/env bash
# The Debian package from outside: built with cpack, checked by lintian (no
# errors), unpacked into an empty root whose programs run, its menu entry and
# AppStream data valid, and the installed program's first start for an
# ordinary user: settings and an embedded store in the user's own folders,
# nothing written beside the program, a clean end on SIGTERM.
set -euo pipefail
build=$(cd "$1" && pwd)
cd "$build"
rm -f quernal_*.deb
cpack -G DEB >/dev/null
deb=$(ls quernal_*.deb)
echo "package: $deb"
# Read whole first: grep -q ending early would break the pipe under pipefail.
info=$(dpkg-deb -I "$deb")
grep -q 'Depends:.*firebird3.0-server-core' <<<"$info" || { echo "no engine dependency"; exit 1; }
grep -q 'Depends:.*libqt6widgets6' <<<"$info" || { echo "no library dependencies"; exit 1; }
grep -q 'Depends:.*qt6-translations-l10n' <<<"$info" || { echo "no Qt translations: Qt's buttons would read English"; exit 1; }
if command -v lintian >/dev/null; then
  lintian --fail-on error --suppress-tags no-manual-page "$deb" 2>&1 | grep -v 'root privileges' || true
  lintian --fail-on error "$deb" >/dev/null 2>&1 || { echo "lintian reports errors"; exit 1; }
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
root=$work/root
dpkg-deb -x "$deb" "$root"
# Installed files are not the user's to write, whoever runs this.
chmod -R a-w "$root"
trap 'chmod -R u+w "$work" 2>/dev/null; rm -rf "$work"' EXIT
for f in usr/lib/quernal/Quernal usr/lib/quernal/quernal-cli usr/lib/quernal/Quernal.jpg \
         usr/lib/quernal/config/Quernal.ini usr/lib/quernal/help/index.html usr/lib/quernal/help/keywords.html \
         usr/share/applications/jp.brivane.Quernal.desktop \
         usr/share/icons/hicolor/48x48/apps/jp.brivane.Quernal.png usr/share/doc/quernal/copyright; do
  [ -e "$root/$f" ] || { echo "missing $f"; exit 1; }
done
help=$("$root/usr/bin/quernal-cli" --help)
grep -q '^Usage: quernal-cli' <<<"$help"
desktop-file-validate "$root/usr/share/applications/jp.brivane.Quernal.desktop"
appstreamcli validate --no-net "$root/usr/share/metainfo/jp.brivane.Quernal.metainfo.xml" >/dev/null

# The menu entry's command, for an ordinary user.
exec_line=$(sed -n 's/^Exec=//p' "$root/usr/share/applications/jp.brivane.Quernal.desktop")
program=$root/usr/bin/${exec_line%% *}
home=$work/home
mkdir -p "$home/run"
chmod 700 "$home/run"
as_user=()
if [ "$(id -u)" -eq 0 ]; then
  chown -R 65534:65534 "$home"
  as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
fi
# The root stays read-only to the user: the program folder cannot be written.
touch "$work/marker"
"${as_user[@]}" env -i HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
  XDG_RUNTIME_DIR="$home/run" PATH=/usr/bin:/bin LANG=C.UTF-8 QT_QPA_PLATFORM=offscreen \
  "$program" >"$work/out.log" 2>&1 &
pid=$!
ini=$home/.config/Brivane/QuernalDB/Quernal.ini
store=$home/.local/share/Brivane/QuernalDB/QUERNAL.FDB
for _ in $(seq 120); do
  [ -f "$ini" ] && [ -f "$store" ] && grep -q "DBPath=$store" "$ini" && break
  sleep 0.5
done
# The splash, then the window: it listens for second starts and has made its
# working folder once it is up.
for _ in $(seq 120); do
  [ -S "$home/run/Quernal.sock" ] && [ -d "$home/.config/Brivane/QuernalDB/mail_dat" ] && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.5
done
kill -TERM "$pid" 2>/dev/null || true
for _ in $(seq 60); do kill -0 "$pid" 2>/dev/null || break; sleep 0.5; done
if kill -0 "$pid" 2>/dev/null; then kill -KILL "$pid"; echo "did not end on SIGTERM"; cat "$work/out.log"; exit 1; fi
wait "$pid" || true
[ -f "$ini" ] || { echo "no settings in the user's folder"; cat "$work/out.log"; exit 1; }
grep -q "DBPath=$store" "$ini" || { echo "the store is not set"; cat "$ini"; exit 1; }
[ -f "$store" ] || { echo "no store made"; exit 1; }
# Closing wrote the window's settings: the program ran to its window and ended cleanly.
grep -q '^\[Window\]' "$ini" || { echo "the window did not close normally"; cat "$work/out.log"; exit 1; }
changed=$(find "$root/usr/lib/quernal" -newer "$work/marker" | wc -l)
[ "$changed" -eq 0 ] || { echo "the program folder was written"; exit 1; }
echo "package: installs, runs, and keeps the user's files in the user's folders"
