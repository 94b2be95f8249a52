#!/usr/bin/env bash
# Sets up, builds both presets (release, and debug under AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs every test in each.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
jobs="$(nproc 2>/dev/null || echo 2)"
for preset in release asan; do
  echo "== $preset"
  scripts/build.sh "$preset"
  ctest --preset "$preset" -j "$jobs"
done
