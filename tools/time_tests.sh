#!/usr/bin/env bash
# Times the test command against a single loopbench run, alternating them in
# the same minutes, the build done first; the test tree's CTest timings are
# removed before each run, as in a fresh clone.
#
#   tools/time_tests.sh [ROUNDS]     (default 3; taskset -c 0,1 ... for two cores)
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-3}
cmake --preset debug >/dev/null
cmake --build --preset debug >/dev/null
# The wall time of a command that must succeed, in seconds.
seconds() {
  local start=$EPOCHREALTIME
  "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; return 1; }
  echo "$EPOCHREALTIME - $start" | bc
}
ratios=()
for ((round = 1; round <= rounds; round++)); do
  rm -f build/debug/Testing/Temporary/CTestCostData.txt
  suite=$(seconds ctest --preset debug) || exit 1
  single=$(seconds build/debug/bin/loopbench </dev/null) || exit 1
  ratio=$(echo "scale=3; $suite / $single" | bc)
  ratios+=("$ratio")
  echo "round $round: test command ${suite%???} s, loopbench ${single%???} s, ratio $ratio"
done
median=$(printf '%s\n' "${ratios[@]}" | sort -n | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}')
echo "median ratio over $rounds rounds: $median"
