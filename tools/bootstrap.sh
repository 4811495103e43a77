#!/usr/bin/env bash
# Shared by run.sh and test.sh: installs missing Debian packages, then
# configures and builds into build/ (Release, Ninja, ccache).
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${PEL_BUILD_DIR:-$ROOT/build}"

# clang's sanitizer runtimes are a package of their own, only recommended by
# clang: without them test.sh's sanitizer build cannot link.
PACKAGES=(
  g++ clang libclang-rt-dev cmake ninja-build ccache pkg-config git python3
  libsdl2-dev libgl1-mesa-dri libepoxy-dev libegl1 libgeoclue-2-dev nlohmann-json3-dev libspdlog-dev libfmt-dev libglm-dev
  libssl-dev libcurl4-openssl-dev libstb-dev espeak-ng libespeak-ng-dev sox
  xvfb xauth libgtest-dev libgmock-dev libbenchmark-dev
  fonts-dejavu-core fonts-wqy-microhei
)

install_missing() {
  local missing=()
  for p in "${PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$p")
    fi
  done
  ((${#missing[@]})) || return 0
  echo "Installing: ${missing[*]}"
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update -qq
  "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

build() {
  export CCACHE_BASEDIR="$ROOT"
  export CCACHE_NOHASHDIR=1
  local jobs
  jobs="$(nproc)"
  cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache "$@" >/dev/null
  cmake --build "$BUILD_DIR" -j "$jobs"
}

install_missing
