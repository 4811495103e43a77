#!/usr/bin/env bash
# Two runs of pelmark-sim with one seed and one order script must print the
# same lines; a bad argument must exit with 2.
#   check_repeat.sh PELMARK_SIM ORDERS_FILE
set -euo pipefail
sim="$1"
orders="$2"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

for ai in off hard; do
  "$sim" --seed 7 --ai "$ai" --orders "$orders" --ticks 3600 --fingerprint >"$tmp/a"
  "$sim" --seed 7 --ai "$ai" --orders "$orders" --ticks 3600 --fingerprint >"$tmp/b"
  cmp "$tmp/a" "$tmp/b"
  grep -Eq '^fingerprint=[0-9a-f]{16}$' <(head -n 1 "$tmp/a")
  grep -Eq '^tick=60 digest=[0-9a-f]{16}$' <(sed -n 2p "$tmp/a")
  grep -Eq '^result winner=(0|1|2|none) reason=".*" ticks=[0-9]+ lives=[0-9]+/[0-9]+ coins=-?[0-9]+/-?[0-9]+$' \
    <(tail -n 1 "$tmp/a")
done

status=0
"$sim" --seed x 2>"$tmp/err" || status=$?
[ "$status" -eq 2 ] || { echo "bad seed exited with $status"; exit 1; }
grep -q -- '--seed' "$tmp/err"

echo '[{"tick": 1, "side": 5, "order": "Assault"}]' >"$tmp/bad.json"
status=0
"$sim" --orders "$tmp/bad.json" 2>"$tmp/err" || status=$?
[ "$status" -eq 2 ] || { echo "bad orders file exited with $status"; exit 1; }
grep -q 'side 5' "$tmp/err"
echo ok
