#!/usr/bin/env bash
# Sets up, checks that no include points up the layers, builds both presets
# (release, and debug under AddressSanitizer and UndefinedBehaviorSanitizer)
# and runs every test in each; the Blender add-on inside Blender; the pages
# of `orvend view` in headless Chromium; the Debian package and the Bazel
# example; then the Windows plug-in's tests under Wine, which compare with
# the release build's orvend.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
echo "== layers"
scripts/check-layers.sh
jobs="$(nproc 2>/dev/null || echo 2)"
for preset in release asan; do
  echo "== $preset"
  scripts/build.sh "$preset"
  ctest --preset "$preset" -j "$jobs"
done
scripts/test-blender.sh
scripts/test-viewer.sh build/release/orvend/orvend
scripts/obj-reader-check.sh build/release/orvend/orvend
scripts/test-package.sh
scripts/test-bazel.sh
echo "== fuzz"
scripts/fuzz.sh "${FUZZ_SECONDS:-30}"
echo "== win32"
scripts/test-win32.sh
