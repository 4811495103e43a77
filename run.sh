#!/usr/bin/env bash
# Builds the game (installing what it needs) and runs it with the given arguments.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/tools/bootstrap.sh"
build -DPEL_BUILD_TESTS=OFF -DPEL_BUILD_BENCH=OFF
exec "$BUILD_DIR/pelmark" "$@"
