#!/usr/bin/env bash
# Builds the window's intake and record suites with AddressSanitizer and Qt's
# debug checks into build-asan/ and runs them: a message taken in while
# another is shown, or a slot reached from a destroyed window, ends the run.
set -euo pipefail
cd "$(dirname "$0")/.."
SUITES=(tst_intake tst_records tst_windowdisplay tst_emldisplay)
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS="-fsanitize=address -fno-omit-frame-pointer" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address" >/dev/null
ninja -C build-asan -j2 "${SUITES[@]}"
cd build-asan
export QT_QPA_PLATFORM=offscreen LANG=C.UTF-8 LC_ALL=C.UTF-8 TZ=Asia/Tokyo
# Qt and Firebird keep caches to the end of the process: leaks are not the
# question here. Qt WebEngine's own code frees some objects through a base of
# another size; that is its matter, not ours.
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1:new_delete_type_mismatch=0
for s in "${SUITES[@]}"; do
  echo "== $s (AddressSanitizer)"
  "./$s" -silent
done
