#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test, then the window's
# intake and record suites once more under AddressSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
bash tools/build.sh
(cd build && ctest -j2 --output-on-failure --timeout 600)
bash tools/asan.sh
