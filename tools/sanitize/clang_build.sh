#!/usr/bin/env bash
# Shared by the sanitizer scripts: configures a clang build with
# AddressSanitizer and UndefinedBehaviorSanitizer (any report stops the
# program with a failure) into DIR and builds TARGETS there.
#   clang_build.sh DIR [CMAKE_OPTION...] -- TARGET...
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
dir="$1"
shift
options=()
while (($#)) && [ "$1" != "--" ]; do
  options+=("$1")
  shift
done
[ "${1:-}" = "--" ] && shift
export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1
flags="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer -g"
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
  "${options[@]}" >/dev/null
if (($#)); then
  targets=()
  for t in "$@"; do targets+=(--target "$t"); done
  cmake --build "$dir" -j "${PEL_JOBS:-$(nproc)}" "${targets[@]}"
else
  cmake --build "$dir" -j "${PEL_JOBS:-$(nproc)}"
fi
