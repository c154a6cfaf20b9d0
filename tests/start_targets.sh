#!/usr/bin/env bash
# The start command builds what the programs run with and nothing more; the
# test command builds everything. Usage: start_targets.sh <source> <build>
set -euo pipefail
src=$1 build=$2
grep -Eq '^bash tools/build\.sh programs$' "$src/tools/start.sh" || { echo "start.sh does not build the programs target"; exit 1; }
grep -Eq '^bash tools/build\.sh$' "$src/tools/test.sh" || { echo "test.sh does not build everything"; exit 1; }
# Every command the target needs, built or not yet built.
cmds=$(ninja -C "$build" -t commands programs)
outputs=$(grep -oE '(^| )-o [^ ]+' <<<"$cmds" | awk '{print $2}' | grep -v '\.o$' || true)
for need in Quernal quernal-cli; do
  grep -qx "$need" <<<"$outputs" || grep -q "/$need\$" <<<"$outputs" || { echo "programs lacks $need"; exit 1; }
done
grep -q 'help/index\.html' <<<"$cmds" || { echo "programs lacks the user guide"; exit 1; }
extra=$(grep -E '(^|/)(tst_|bench_|instance_holder|semafore_holder|xds_source|quernal_testsupport)' <<<"$outputs" || true)
[ -z "$extra" ] || { echo "programs builds tests: $extra"; exit 1; }
echo "start_targets: the programs target builds the programs only"
