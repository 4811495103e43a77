#!/usr/bin/env bash
# Writes assets/data/time_zones.json: a reference point (latitude, longitude)
# for every time-zone name the room clock may be handed: IANA names from the
# system's tz database (Debian's tzdata) and Windows time-zone key names.
#
#   tools/tzref/make_time_zones.sh [zoneinfo-dir]
#
# A name takes its own coordinates from zone.tab / zone1970.tab; a link (or an
# old rule-named zone) takes those of the zone it stands for. Names with no
# place on Earth (UTC, Etc/GMT+5, Factory) get no entry.
set -euo pipefail
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# PEL_ASSET_ROOT: write under another copy of the repository (tools/regenerate_assets.sh).
ROOT="${PEL_ASSET_ROOT:-$(cd "$HERE/../.." && pwd)}"
ZI="${1:-/usr/share/zoneinfo}"
OUT="$ROOT/assets/data/time_zones.json"
export LC_ALL=C

for f in zone.tab zone1970.tab tzdata.zi; do
  [ -r "$ZI/$f" ] || { echo "missing $ZI/$f (apt-get install tzdata)" >&2; exit 1; }
done

awk -F'\t' -v legacy="$HERE/legacy_zones.tsv" -v windows="$HERE/windows_zones.tsv" '
# "+DDMM[SS]" or "+DDDMM[SS]" to signed degrees.
function degrees(s, width,   sign, d, m, sec) {
  sign = substr(s, 1, 1) == "-" ? -1 : 1
  d = substr(s, 2, width) + 0
  m = substr(s, 2 + width, 2) + 0
  sec = length(s) > 3 + width ? substr(s, 4 + width, 2) + 0 : 0
  return sign * (d + m / 60 + sec / 3600)
}
# At most three decimals, no trailing zeros.
function num(v,   t) {
  t = sprintf("%.3f", v)
  sub(/0+$/, "", t); sub(/\.$/, "", t)
  if (t == "-0") t = "0"
  return t
}
function coordinates(name, c,   split_at) {
  split_at = match(c, /[+-][0-9]+$/)
  point[name] = num(degrees(substr(c, 1, split_at - 1), 2)) "," num(degrees(substr(c, split_at), 3))
}
function resolve(name, depth) {
  if (name in point) return point[name]
  if (depth > 8 || !(name in target)) return ""
  return resolve(target[name], depth + 1)
}
FNR == 1 { file++ }
/^#/ { next }
file <= 2 { coordinates($3, $2); names[$3] = 1; next }
file == 3 {
  split($0, w, " ")
  if (w[1] == "L") { target[w[3]] = w[2]; names[w[3]] = 1 }
  else if (w[1] == "Z") names[w[2]] = 1
  next
}
END {
  while ((getline line < legacy) > 0) {
    if (line ~ /^#/ || line == "") continue
    split(line, w, "\t"); if (!(w[1] in target)) target[w[1]] = w[2]
  }
  n = 0
  for (name in names) if (resolve(name, 0) != "") iana[++n] = name
  # Byte order, so that a regeneration gives the same text.
  for (i = 2; i <= n; i++) { v = iana[i]; for (j = i - 1; j >= 1 && iana[j] > v; j--) iana[j + 1] = iana[j]; iana[j + 1] = v }
  out = "{\"sources\":[\"IANA tzdb zone.tab/zone1970.tab/backward (public domain)\",\"Unicode CLDR windowsZones.xml (Unicode-3.0)\"],"
  out = out "\"meaning\":\"Справочные точки часовых поясов, не фактическая геопозиция игрока\",\"zones\":{"
  sep = ""
  for (i = 1; i <= n; i++) { out = out sep "\"" iana[i] "\":[" point_of(iana[i]) "]"; sep = "," }
  while ((getline line < windows) > 0) {
    if (line ~ /^#/ || line == "") continue
    split(line, w, "\t")
    p = resolve(w[2], 0)
    if (p == "") { print "no point for " w[2] > "/dev/stderr"; exit 1 }
    out = out sep "\"" w[1] "\":[" p "]"
  }
  printf "%s}}\r\n", out
}
function point_of(name) { return resolve(name, 0) }
' "$ZI/zone1970.tab" "$ZI/zone.tab" "$ZI/tzdata.zi" > "$OUT.tmp"
mv "$OUT.tmp" "$OUT"
echo "wrote $OUT ($(wc -c < "$OUT") bytes)"
