#!/usr/bin/env bash
# Builds everything with clang under ThreadSanitizer into build-clang-tsan,
# runs the whole suite, then a 60 s match of the game (the computer against
# the demo script) under the offscreen driver. Any report fails, except the
# races inside Mesa's own code that tsan.supp lists. Far too slow for CI
# (see the README): run it after touching anything that threads share.
#   tools/sanitize/run_tsan.sh [CTEST_ARGUMENT...]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
dir="${PEL_CLANG_TSAN_DIR:-$root/build-clang-tsan}"
started=$SECONDS
# Mesa's driver is linked in from the start, as for the leak check of
# run_tests.sh: ThreadSanitizer stops the program when a library its
# suppressions name is unloaded.
export PEL_SAN_KEEP_DRIVER=1
PEL_SANITIZE=thread "$here/clang_build.sh" "$dir" -DPEL_BUILD_TESTS=ON -DPEL_BUILD_BENCH=OFF
export LD_LIBRARY_PATH="$dir/driver${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
built=$SECONDS
# A report makes the program end with 66 and fails its test; halt_on_error=0
# lets one run show every race it meets.
export TSAN_OPTIONS="suppressions=$here/tsan.supp halt_on_error=0 exitcode=66 second_deadlock_stack=1 ${TSAN_OPTIONS:-}"
export SDL_AUDIODRIVER=dummy SDL_VIDEODRIVER=offscreen LP_NUM_THREADS=2
cd "$dir"
# As in run_tests.sh: the whole-game tests run against real-time clocks and
# get the machine to themselves, after the rest.
whole_game='^(Process|Shot|ClientFrame)\.'
ctest --output-on-failure -j "${PEL_JOBS:-$(nproc)}" --timeout 1800 -E "$whole_game" "$@"
ctest --output-on-failure -j 1 --timeout 1800 -R "$whole_game" "$@"
tested=$SECONDS

tmp="$(mktemp -d)"
# The game has ended by then on a run that passes: kill finds nobody.
trap 'kill -TERM ${game:-} 2>/dev/null || true; rm -rf "$tmp"' EXIT
log="$tmp/match.log"
# 60 s of match time, however slowly the instrumented game runs here: its
# STATE lines (every 10 s of the match) say how far it got; then it is
# closed as a window manager would. The watchdog only catches a hang.
cd "$tmp"
PEL_SETTINGS_DIR="$tmp" PEL_MATCH=1 PEL_DEMO=1 PEL_STATELOG=1 PEL_EXIT_AFTER=3600 PEL_LOG=info \
  "$dir/pelmark" >"$log" 2>&1 &
game=$!
match_seconds() { sed -n 's/.*STATE t=\([0-9.]*\).*/\1/p' "$log" | tail -n 1; }
deadline=$((SECONDS + 3000))
while kill -0 "$game" 2>/dev/null && ((SECONDS < deadline)); do
  awk -v t="$(match_seconds)" 'BEGIN { exit !(t != "" && t >= 60) }' && break
  sleep 1
done
kill -TERM "$game" 2>/dev/null || true
status=0
wait "$game" || status=$?
reached="$(match_seconds)"
if ((status != 0)) || grep -q "WARNING: ThreadSanitizer" "$log" ||
  ! awk -v t="$reached" 'BEGIN { exit !(t != "" && t >= 60) }'; then
  echo "the 60 s match under ThreadSanitizer failed (status $status, match time ${reached:-none}):" >&2
  grep -v "VOICE_START" "$log" | tail -n 300 >&2
  exit 1
fi
echo "ThreadSanitizer: no report in the suite or a 60 s match" \
  "(build $((built - started)) s, suite $((tested - built)) s, match $((SECONDS - tested)) s)"
