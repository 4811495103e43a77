#!/usr/bin/env bash
# Records the real game's output through a match paused and resumed over and
# over, then searches the recording for sounds cut into silence
# (find_cuts.py). Needs Xvfb and xdotool (apt-get install xvfb xdotool): the
# keys, taps and minimising reach the window as a player's would.
#
#   tools/sound_check/record_pauses.sh [SECONDS] [OUT_DIR] [MUSIC]
#
# Every cycle is one of: a pause by Escape resumed by the Resume button; one
# resumed by Escape; one with the settings card opened inside it; the window
# unmapped and mapped again (the minimise path). OUT_DIR keeps out.raw (f32
# stereo 44,100 Hz), events.txt (seconds from the window's first appearance)
# and the game's log. MUSIC (0..100, default 0) sets the music volume: with
# none there is more silence in which a cut shows.
set -euo pipefail
SECONDS_TO_RUN="${1:-180}"
OUT="$(mkdir -p "${2:-/tmp/pel-pauses}" && cd "${2:-/tmp/pel-pauses}" && pwd)"
MUSIC="${3:-0}"
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
GAME="${PEL_BUILD_DIR:-$ROOT/build}/pelmark"
for tool in Xvfb xdotool bc; do
  command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 2; }
done
[ -x "$GAME" ] || { echo "no $GAME: build the game first" >&2; exit 2; }

mkdir -p "$OUT/settings"
rm -f "$OUT/out.raw" "$OUT/events.txt"
printf '{"campaign":[0,0,0,0,0,0,0,0,0,0],"difficulty":"easy","formation":[],"gyro":false,"language":"ru","losses":0,"master":90,"music":%d,"network_location":false,"quality":"auto","sfx":80,"voices":90,"wins":0}\n' \
  "$MUSIC" >"$OUT/settings/settings.json"
DISPLAY_NUMBER=$((90 + RANDOM % 100))
Xvfb ":$DISPLAY_NUMBER" -screen 0 800x1000x24 >/dev/null 2>&1 &
XVFB=$!
GAME_PID=""
cleanup() {
  [ -n "$GAME_PID" ] && kill "$GAME_PID" 2>/dev/null || true
  kill "$XVFB" 2>/dev/null || true
}
trap cleanup EXIT
export DISPLAY=":$DISPLAY_NUMBER"
sleep 1
SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$OUT/out.raw" PEL_SETTINGS_DIR="$OUT/settings" \
  PEL_MATCH=1 PEL_EXIT_AFTER="$SECONDS_TO_RUN" "$GAME" >"$OUT/log.txt" 2>&1 &
GAME_PID=$!
WINDOW=""
for _ in $(seq 1 120); do
  WINDOW="$(xdotool search --name . 2>/dev/null | head -1 || true)"
  [ -n "$WINDOW" ] && break
  sleep 0.5
done
[ -n "$WINDOW" ] || { echo "the game's window never appeared; see $OUT/log.txt" >&2; exit 2; }
T0="$(date +%s.%N)"
mark() { echo "$(echo "$(date +%s.%N) - $T0" | bc) $1" >>"$OUT/events.txt"; }
short() { echo "0.$((RANDOM % 9 + 1))"; }
# The countdown and the first lines first.
sleep 6
n=0
while kill -0 "$GAME_PID" 2>/dev/null; do
  n=$((n + 1))
  xdotool windowfocus --sync "$WINDOW" 2>/dev/null || true
  case $((n % 6)) in
    5)
      mark unmap
      xdotool windowunmap "$WINDOW" || true
      sleep "$(short)"
      xdotool windowmap "$WINDOW" || true
      mark map
      ;;
    1 | 3)
      mark key-pause
      xdotool key --window "$WINDOW" Escape || true
      sleep "$(short)"
      # The pause card's Resume button at the bottom of the 540 x 960 window.
      xdotool mousemove --window "$WINDOW" 270 914 click 1 || true
      mark button-resume
      ;;
    2)
      mark key-pause
      xdotool key --window "$WINDOW" Escape || true
      sleep 0.4
      xdotool mousemove --window "$WINDOW" 270 192 click 1 || true
      mark settings
      sleep "$(short)"
      xdotool key --window "$WINDOW" Escape || true
      sleep 0.3
      xdotool key --window "$WINDOW" Escape || true
      mark key-resume
      ;;
    *)
      mark key-pause
      xdotool key --window "$WINDOW" Escape || true
      sleep "$((RANDOM % 2)).$((RANDOM % 9 + 1))"
      xdotool key --window "$WINDOW" Escape || true
      mark key-resume
      ;;
  esac
  sleep "$(short)"
done
GAME_PID=""
awk '{print $2}' "$OUT/events.txt" | sort | uniq -c
python3 "$ROOT/tools/sound_check/find_cuts.py" "$OUT/out.raw"
