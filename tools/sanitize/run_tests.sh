#!/usr/bin/env bash
# Builds every test with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer into build-clang-san and runs the whole suite;
# any sanitizer report fails its test. For maintainers, not part of CI.
#   tools/sanitize/run_tests.sh [CTEST_ARGUMENT...]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
dir="${PEL_CLANG_SAN_DIR:-$root/build-clang-san}"
"$here/clang_build.sh" "$dir" -DPEL_BUILD_TESTS=ON -DPEL_BUILD_BENCH=OFF
source "$here/env.sh"
export SDL_AUDIODRIVER=dummy SDL_VIDEODRIVER=offscreen
cd "$dir"
ctest --output-on-failure -j "${PEL_JOBS:-$(nproc)}" --timeout 1200 "$@"
