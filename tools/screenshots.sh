#!/usr/bin/env bash
# Screenshots of the main window showing a message, in theme 0 (the system
# look) and theme 2 (dark), taken under Xvfb: build/screenshots/theme0.png
# and theme2.png; the first window at a first start, the about box and the
# user guide (firststart.png, about.png, help.png); a message taken while the
# backup view was on (afterbackup.png), the DB settings dialog after a failed
# target (dbsettings-failed.png, with the window behind it in
# dbsettings-failed-window.png), the bulk-mail view at 1024x768
# (bulkmail-1024.png) and it and the backup view at the window's default
# 960x720 (bulkmail-960x720.png, backup-960x720.png). Needs a build
# (tools/build.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-$PWD/build/screenshots}
mkdir -p "$out"
QUERNAL_SCREENSHOTS=$out QT_QPA_PLATFORM=xcb LANG=C.UTF-8 \
  xvfb-run -a -s "-screen 0 1280x900x24" build/tst_appearance screenshots 2>&1 | grep -E "PASS|FAIL|png" || true
# The first window at a first start, the about box and the user guide's contents page.
QUERNAL_SCREENSHOTS=$out QT_QPA_PLATFORM=xcb LANG=C.UTF-8 \
  xvfb-run -a -s "-screen 0 1280x800x24" build/tst_firstwindow screenshots 2>&1 | grep -E "PASS|FAIL|png" || true
# A message's page after the backup view, the DB settings dialog after a failed
# target (an in-process file, so no server is needed) and the bulk-mail view.
for t in tst_intake tst_dbsettings tst_bulkmailview; do
  QUERNAL_SCREENSHOTS=$out QT_QPA_PLATFORM=xcb LANG=C.UTF-8 \
    xvfb-run -a -s "-screen 0 1280x900x24" build/$t screenshots 2>&1 | grep -E "PASS|FAIL|png" || true
done
ls "$out"/theme0.png "$out"/theme2.png "$out"/firststart.png "$out"/about.png "$out"/help.png \
  "$out"/afterbackup.png "$out"/dbsettings-failed.png "$out"/dbsettings-failed-window.png "$out"/bulkmail-1024.png \
  "$out"/bulkmail-960x720.png "$out"/backup-960x720.png
