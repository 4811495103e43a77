#!/usr/bin/env bash
# Builds pelmark-sim as Debug and as Release and checks that both print the
# same lines for a few seeds, with and without the order script. The digest
# must not depend on the optimiser.
#   tools/sim_runner/compare_builds.sh [TICKS]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
ticks="${1:-18000}"
for type in Debug Release; do
  dir="$root/build-compare-${type,,}"
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" -DPEL_BUILD_TESTS=OFF -DPEL_BUILD_BENCH=OFF \
    -DCMAKE_CXX_COMPILER_LAUNCHER=ccache >/dev/null
  cmake --build "$dir" -j4 --target pelmark-sim >/dev/null
done
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
for seed in 1 2 77; do
  for ai in off easy hard level; do
    for script in "" "$root/tools/sim_runner/sample_orders.json"; do
      args=(--seed "$seed" --ticks "$ticks" --fingerprint)
      if [ "$ai" = level ]; then args+=(--level $((seed % 10 + 1))); else args+=(--ai "$ai"); fi
      [ -n "$script" ] && args+=(--orders "$script")
      "$root/build-compare-debug/tools/sim_runner/pelmark-sim" "${args[@]}" >"$tmp/debug"
      "$root/build-compare-release/tools/sim_runner/pelmark-sim" "${args[@]}" >"$tmp/release"
      cmp "$tmp/debug" "$tmp/release"
      echo "same: ${args[*]} ($(wc -l <"$tmp/debug") lines, $(tail -n 1 "$tmp/debug"))"
    done
  done
done
