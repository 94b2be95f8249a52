#!/usr/bin/env bash
# The pages of `orvend view` in headless Chromium: the examples, a textured
# crate and a model of the most faces a file holds, each loaded from disk and
# checked for console errors, a drawn canvas, layers that toggle their own
# pixels and a click that names the face. The screenshots and the load times
# stay in build/release/viewer-tests/ as the run's artefacts.
#
#   scripts/test-viewer.sh [ORVEND]     (default build/release/orvend/orvend)
set -euo pipefail
cd "$(dirname "$0")/.."
echo "== viewer"
orvend="$(realpath "${1:-build/release/orvend/orvend}")"
out="build/release/viewer-tests"
rm -rf "$out"
mkdir -p "$out"
ORVEND="$orvend" ORVEND_VIEW_OUT="$out" node --test tests/browser/
echo "viewer: screenshots and load times in $out"
cat "$out/load-times.txt"
