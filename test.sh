#!/usr/bin/env bash
# Builds everything (installing what it needs) and runs every test.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/tools/bootstrap.sh"
build -DPEL_BUILD_TESTS=ON -DPEL_BUILD_BENCH=ON -DPEL_WERROR=ON
export SDL_AUDIODRIVER=dummy
cd "$BUILD_DIR"
ctest --output-on-failure -j "$(nproc)" --timeout 600
# Every unit of the build parsed by clang with -Werror: the sanitizer build
# below compiles only the simulation, and the whole tree keeps to both.
python3 "$ROOT/tools/sanitize/clang_syntax.py" "$BUILD_DIR"
# The simulation built by clang under the sanitizers must print what g++ prints.
"$ROOT/tools/sanitize/clang_compare.sh" "$BUILD_DIR/tools/sim_runner/pelmark-sim"
