#!/usr/bin/env bash
# Writes the commentators' recorded lines: assets/voices/voice_clips.pcm (one
# block of 16-bit little-endian mono samples at 24 kHz) and
# assets/data/voice_clips.json (where each clip lies in the block).
#
#   tools/voicegen/make_voices.sh
#
# Needs espeak-ng, sox and python3. Every clip is synthesised, trimmed of the
# silence around it, normalised, resampled, its dead-stopping hisses given a
# release (release_stops.py) and appended; the order is line id (as in
# lines.tsv), then language (ru, en, zh-Hans), then speaker (blue, orange).
# sox runs without dither (-D) so that two runs give identical bytes.
set -euo pipefail
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# PEL_ASSET_ROOT: write under another copy of the repository (tools/regenerate_assets.sh).
ROOT="${PEL_ASSET_ROOT:-$(cd "$HERE/../.." && pwd)}"
PCM="$ROOT/assets/voices/voice_clips.pcm"
TABLE="$ROOT/assets/data/voice_clips.json"
RATE=24000
export LC_ALL=C.UTF-8

for tool in espeak-ng sox; do
  command -v "$tool" >/dev/null || { echo "missing $tool (apt-get install espeak-ng sox)" >&2; exit 1; }
done

WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$(dirname "$PCM")"

# Speakers: side 0 a boy ("blue"), side 1 a girl ("orange").
voice_variant() { [ "$1" = blue ] && echo "+m3" || echo "+f2"; }
voice_pitch() { [ "$1" = blue ] && echo 58 || echo 72; }
# espeak-ng voice and speed per language; Chinese is read from pinyin.
espeak_voice() { case "$1" in ru) echo ru ;; en) echo en-us ;; *) echo cmn-latn-pinyin ;; esac; }
espeak_speed() { case "$1" in ru) echo 190 ;; en) echo 185 ;; *) echo 185 ;; esac; }

: > "$WORK/block.pcm"
offset=0
first=1
{
  printf '[\r\n'
  while IFS=$'\t' read -r id ru en zh pinyin; do
    [[ -z "$id" || "$id" == \#* ]] && continue
    # The table writes the texts as they are: keep them free of JSON escapes.
    if [[ "$id$ru$en$zh" == *[\"\\]* ]]; then echo "line $id: no quotes or backslashes, please" >&2; exit 1; fi
    for language in ru en zh-Hans; do
      case "$language" in
        ru) text="$ru"; spoken="$ru" ;;
        en) text="$en"; spoken="$en" ;;
        *) text="$zh"; spoken="$pinyin" ;;
      esac
      for role in blue orange; do
        espeak-ng -v "$(espeak_voice "$language")$(voice_variant "$role")" -s "$(espeak_speed "$language")" \
          -p "$(voice_pitch "$role")" -w "$WORK/clip.wav" -- "$spoken"
        sox -D "$WORK/clip.wav" "$WORK/trimmed.wav" silence 1 0.01 0.5% reverse silence 1 0.01 0.5% reverse
        sox -D "$WORK/trimmed.wav" -t raw -e signed-integer -b 16 -c 1 -L -r "$RATE" "$WORK/clip.raw" \
          gain -n -1 fade q 0.005 -0 0.02
        python3 "$HERE/release_stops.py" "$WORK/clip.raw" "$RATE"
        bytes=$(stat -c %s "$WORK/clip.raw")
        frames=$((bytes / 2))
        cat "$WORK/clip.raw" >> "$WORK/block.pcm"
        [ "$first" = 1 ] || printf ',\r\n'
        first=0
        printf '  {\r\n    "id": "%s",\r\n    "language": "%s",\r\n    "role": "%s",\r\n' "$id" "$language" "$role"
        printf '    "offset": %d,\r\n    "frames": %d,\r\n    "rate": %d,\r\n    "text": "%s"\r\n  }' \
          "$offset" "$frames" "$RATE" "$text"
        offset=$((offset + bytes))
      done
    done
  done < "$HERE/lines.tsv"
  printf '\r\n]\r\n'
} > "$WORK/table.json"

mv "$WORK/block.pcm" "$PCM"
mv "$WORK/table.json" "$TABLE"
echo "wrote $TABLE and $PCM ($offset bytes)"
