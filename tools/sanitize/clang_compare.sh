#!/usr/bin/env bash
# Builds the simulation and the runner with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer into build-clang-asan and checks that a few
# matches print the same lines as the g++ build's runner. Any difference or
# sanitizer report fails. test.sh runs it after the tests.
#   tools/sanitize/clang_compare.sh [GCC_PELMARK_SIM]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
reference="${1:-$root/build/tools/sim_runner/pelmark-sim}"
dir="${PEL_CLANG_ASAN_DIR:-$root/build-clang-asan}"
[ -x "$reference" ] || { echo "no g++ runner at $reference" >&2; exit 1; }

"$here/clang_build.sh" "$dir" -DPEL_BUILD_TESTS=OFF -DPEL_BUILD_BENCH=OFF -- pelmark-sim >/dev/null
source "$here/env.sh"
sanitized="$dir/tools/sim_runner/pelmark-sim"
orders="$root/tools/sim_runner/sample_orders.json"

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
runs=0
run_one() {
  local i="$1"
  shift
  "$reference" "$@" >"$tmp/$i.gcc"
  if ! "$sanitized" "$@" >"$tmp/$i.clang" 2>"$tmp/$i.err"; then
    echo "clang sanitizer run failed: $*" >&2
    cat "$tmp/$i.err" >&2
    return 1
  fi
  if [ -s "$tmp/$i.err" ]; then
    echo "clang sanitizer run reported: $*" >&2
    cat "$tmp/$i.err" >&2
    return 1
  fi
  if ! cmp -s "$tmp/$i.gcc" "$tmp/$i.clang"; then
    echo "g++ and clang print different lines: $*" >&2
    diff "$tmp/$i.gcc" "$tmp/$i.clang" | head -n 10 >&2
    return 1
  fi
}

pids=()
for seed in 1 77; do
  for ai in off easy normal hard level; do
    for script in "" "$orders"; do
      args=(--seed "$seed" --ticks 9000 --fingerprint)
      if [ "$ai" = level ]; then args+=(--level $((seed % 10 + 1))); else args+=(--ai "$ai"); fi
      [ -n "$script" ] && args+=(--orders "$script")
      runs=$((runs + 1))
      # At most one match per core at a time.
      while (($(jobs -rp | wc -l) >= $(nproc))); do wait -n || true; done
      run_one "$runs" "${args[@]}" &
      pids+=($!)
    done
  done
done
status=0
for p in "${pids[@]}"; do wait "$p" || status=1; done
((status == 0)) || exit 1
echo "clang with sanitizers prints what g++ prints: $runs matches"
