#!/usr/bin/env bash
# Builds every test with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer into build-clang-san and runs the whole suite;
# any sanitizer report fails its test. For maintainers, not part of CI.
#   tools/sanitize/run_tests.sh [CTEST_ARGUMENT...]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
dir="${PEL_CLANG_SAN_DIR:-$root/build-clang-san}"
export PEL_SAN_KEEP_DRIVER=1
"$here/clang_build.sh" "$dir" -DPEL_BUILD_TESTS=ON -DPEL_BUILD_BENCH=OFF
export LD_LIBRARY_PATH="$dir/driver${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
source "$here/env.sh"
export SDL_AUDIODRIVER=dummy SDL_VIDEODRIVER=offscreen
cd "$dir"
# The tests that start the whole game run against its real-time clocks (the
# watchdog, the state line, the shot delay); slowed by the sanitizers they
# get the machine to themselves, after the rest.
whole_game='^(Process|Shot|ClientFrame)\.'
ctest --output-on-failure -j "${PEL_JOBS:-$(nproc)}" --timeout 1200 -E "$whole_game" "$@"
ctest --output-on-failure -j 1 --timeout 1200 -R "$whole_game" "$@"
