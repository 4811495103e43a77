#!/usr/bin/env bash
# The committed models must be what modelgen writes today: a change to the
# builders or to the maths they call shows up here, not in a later session.
#   check_committed.sh MODELGEN ASSETS_MODELS_DIR
set -euo pipefail
modelgen="$1"
committed="$2"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
"$modelgen" "$tmp" >/dev/null
status=0
for f in "$tmp"/*.pmsh; do
  name="${f##*/}"
  if ! cmp -s "$f" "$committed/$name"; then
    echo "differs from modelgen: assets/models/$name"
    status=1
  fi
done
exit "$status"
