#!/usr/bin/env bash
# Shared by the sanitizer scripts: configures a clang build with
# AddressSanitizer and UndefinedBehaviorSanitizer (any report stops the
# program with a failure) into DIR and builds TARGETS there.
# PEL_SANITIZE=thread builds under ThreadSanitizer instead.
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
sanitize="${PEL_SANITIZE:-address,undefined}"
flags="-fsanitize=$sanitize -fno-sanitize-recover=all -fno-omit-frame-pointer -g"
# Mesa's software driver is loaded with the GL context and unloaded when the
# display closes; what it never freed then shows as leaks of an unknown
# module. With PEL_SAN_KEEP_DRIVER the programs link it from the start
# (under its SONAME, through a link in DIR/driver), so it stays loaded until
# the leak check has run; they then need LD_LIBRARY_PATH=DIR/driver.
link="-fsanitize=$sanitize"
driver=/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so
if [ -n "${PEL_SAN_KEEP_DRIVER:-}" ] && [ -f "$driver" ]; then
  mkdir -p "$dir/driver"
  ln -sf "$driver" "$dir/driver/libgallium_dri.so"
  link="$link -L$dir/driver -Wl,--no-as-needed -l:libgallium_dri.so -Wl,--as-needed"
  export LD_LIBRARY_PATH="$dir/driver${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
fi
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="$link" \
  "${options[@]}" >/dev/null
if (($#)); then
  targets=()
  for t in "$@"; do targets+=(--target "$t"); done
  cmake --build "$dir" -j "${PEL_JOBS:-$(nproc)}" "${targets[@]}"
else
  cmake --build "$dir" -j "${PEL_JOBS:-$(nproc)}"
fi
