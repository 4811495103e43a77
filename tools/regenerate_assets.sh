#!/usr/bin/env bash
# Regenerates every generated file under assets/ (and the simulation's road
# table) with the tools under tools/, and checks that the committed bytes are
# what they write today.
#
#   tools/regenerate_assets.sh           check: list every file that differs, exit 1 if any
#   tools/regenerate_assets.sh --write   write the regenerated files into the repository
#
# The generators run into a copy of assets/ (some read other documents there),
# so a check leaves the repository untouched. PEL_BUILD_DIR names the build
# folder (default build/); the C++ tools are built there first. The voices need
# espeak-ng and sox, the time zones the system's tzdata: both are in the
# bootstrap's package list.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${PEL_BUILD_DIR:-$ROOT/build}"
MODE=check
case "${1:-}" in
  "") ;;
  --write) MODE=write ;;
  *) echo "usage: tools/regenerate_assets.sh [--write]" >&2; exit 2 ;;
esac

TOOLS=(glyphgen housegen texgen icongen soundgen modelgen posegen figuregen campaign_fields_tool road_tool)
if [ ! -f "$BUILD_DIR/build.ninja" ]; then
  source "$ROOT/tools/bootstrap.sh"
  (cd "$ROOT" && build >/dev/null)
fi
cmake --build "$BUILD_DIR" -j4 --target "${TOOLS[@]}" >/dev/null

OUT="$(mktemp -d)"
trap 'rm -rf "$OUT"' EXIT
cp -r "$ROOT/assets" "$OUT/assets"
mkdir -p "$OUT/src/sim/geometry"

run() {
  local what="$1"
  shift
  echo "== $what"
  "$@" >/dev/null
}
T="$BUILD_DIR/tools"
run "glyph atlas and table (glyphgen)" "$T/glyphgen/glyphgen" "$OUT"
run "campaign house atlas (housegen)" "$T/housegen/housegen" "$OUT/assets/ui/house_atlas.rgba"
run "material textures (texgen)" "$T/texgen/texgen" "$OUT/assets/textures"
run "window icon (icongen)" "$T/icongen/icongen" "$OUT/assets/icon/window_icon.png"
run "effect bank recordings (soundgen)" "$T/soundgen/soundgen" "$OUT/assets/sounds"
run "models (modelgen)" "$T/modelgen/modelgen" "$OUT/assets/models"
run "child poses and chair track (posegen)" "$T/posegen/posegen" "$OUT/assets/data"
run "skinned child and cat (figuregen)" "$T/figuregen/figuregen" "$OUT/assets"
run "campaign fields (campaign_fields_tool)" "$T/campaign_fields/campaign_fields_tool" \
  "$OUT/assets/data/campaign_fields.json"
run "road table (road_tool)" "$T/road/road_tool" "$OUT/src/sim/geometry/builtin_road.inc"
run "commentators' voices (voicegen)" env PEL_ASSET_ROOT="$OUT" "$ROOT/tools/voicegen/make_voices.sh"
run "time zones (tzref)" env PEL_ASSET_ROOT="$OUT" "$ROOT/tools/tzref/make_time_zones.sh"

status=0
compare() {
  local made="$1" committed="$2"
  if ! cmp -s "$made" "$committed"; then
    if [ "$MODE" = write ]; then
      cp "$made" "$committed"
      echo "written: ${committed#"$ROOT"/}"
    else
      echo "differs from its generator: ${committed#"$ROOT"/}"
      status=1
    fi
  fi
}
while IFS= read -r -d '' f; do
  compare "$f" "$ROOT/assets/${f#"$OUT"/assets/}"
done < <(find "$OUT/assets" -type f -print0 | sort -z)
compare "$OUT/src/sim/geometry/builtin_road.inc" "$ROOT/src/sim/geometry/builtin_road.inc"
[ "$status" -eq 0 ] && [ "$MODE" = check ] && echo "every generated asset matches its committed bytes"
exit "$status"
