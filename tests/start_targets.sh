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
# Every file of the build that the install (and so cpack) copies is made by
# the target: a package step right after the start command finds them all.
while IFS= read -r f; do
  rel=${f#"$build"/}
  grep -qF -- "$f" <<<"$cmds" || grep -qE -- "-o $rel( |\$)" <<<"$cmds" ||
    { echo "programs does not make $rel, which the install copies"; exit 1; }
done < <(find "$build" -name cmake_install.cmake -exec grep -ho "\"$build/[^\"\$]*\"" {} + |
         tr -d '"' | grep -v '/cmake_install\.cmake$' | sort -u)
extra=$(grep -E '(^|/)(tst_|bench_|instance_holder|semafore_holder|xds_source|quernal_testsupport)' <<<"$outputs" || true)
[ -z "$extra" ] || { echo "programs builds tests: $extra"; exit 1; }
echo "start_targets: the programs target builds the programs only"
