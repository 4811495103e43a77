#!/usr/bin/env bash
# Builds the libFuzzer targets (tests/fuzz) with clang under AddressSanitizer
# and UndefinedBehaviorSanitizer into build-fuzz and runs each for SECONDS,
# several at once, from the committed seeds (tests/fuzz/corpus/<target>)
# into a working corpus under build-fuzz. Prints each target's runs and
# coverage; fails when any target found a fault (its input is kept under
# build-fuzz/findings/<target>). For maintainers, not part of CI.
#   tools/fuzz/run_fuzz.sh SECONDS [TARGET...]     (targets without fuzz_)
#   PEL_FUZZ_JOBS=N  targets at once (default: half the cores)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
seconds="${1:?usage: run_fuzz.sh SECONDS [TARGET...]}"
shift
all=(json packet order tick_frame follower framed_stream settings pmsh runner_orders documents
  control_line stream_frame reassembly datagram_open ui_action skin lobby block_chain)
targets=("$@")
((${#targets[@]})) || targets=("${all[@]}")
dir="${PEL_FUZZ_DIR:-$root/build-fuzz}"
cores="$(nproc)"
jobs="${PEL_FUZZ_JOBS:-$(((cores + 1) / 2))}"

export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1
flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer -g"
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DPEL_FUZZ=ON -DPEL_BUILD_TESTS=OFF -DPEL_BUILD_BENCH=OFF >/dev/null
build_targets=()
for t in "${targets[@]}"; do build_targets+=(--target "fuzz_$t"); done
cmake --build "$dir" -j "${PEL_JOBS:-$cores}" "${build_targets[@]}"

export ASAN_OPTIONS="${ASAN_OPTIONS:-halt_on_error=1:detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}"
mkdir -p "$dir/logs"
run_one() {
  local t="$1"
  local work="$dir/corpus/$t" findings="$dir/findings/$t/"
  mkdir -p "$work" "$findings"
  "$dir/tests/fuzz/fuzz_$t" -max_total_time="$seconds" -print_final_stats=1 -timeout=10 -rss_limit_mb=2048 \
    -max_len=65536 -artifact_prefix="$findings" "$work" "$root/tests/fuzz/corpus/$t" >"$dir/logs/$t.log" 2>&1
}
declare -A pid_of
for t in "${targets[@]}"; do
  while (($(jobs -rp | wc -l) >= jobs)); do wait -n || true; done
  run_one "$t" &
  pid_of[$t]=$!
done
failed=0
printf '%-15s %12s %8s %8s %8s  %s\n' target runs execs/s cov ft result
for t in "${targets[@]}"; do
  status=0
  wait "${pid_of[$t]}" || status=$?
  log="$dir/logs/$t.log"
  runs="$(grep -oE 'stat::number_of_executed_units: +[0-9]+' "$log" | awk '{print $2}' | tail -n 1)"
  speed="$(grep -oE 'stat::average_exec_per_sec: +[0-9]+' "$log" | awk '{print $2}' | tail -n 1)"
  last="$(grep -E '^#[0-9]+' "$log" | tail -n 1)"
  cov="$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")"
  ft="$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")"
  result=clean
  if ((status != 0)); then
    result="FAULT (see $log)"
    failed=1
  fi
  printf '%-15s %12s %8s %8s %8s  %s\n' "$t" "${runs:-?}" "${speed:-?}" "${cov:-?}" "${ft:-?}" "$result"
done
exit "$failed"
