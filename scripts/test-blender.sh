#!/usr/bin/env bash
# Runs the Blender add-on tests (tests/blender) headless against the release
# build's orvend: packs the add-on, installs it into a Blender configuration of
# its own, and checks the exported files through orvend inspect.
set -euo pipefail
echo "== blender"
cd "$(dirname "$0")/.."
orvend="${1:-build/release/orvend/orvend}"
# No dot in the folder names: a texture name runs from the last separator before
# the first dot of its path.
work="$(mktemp -d "${TMPDIR:-/tmp}/orvend-blender-XXXXXX")"
trap 'rm -rf "$work"' EXIT
scripts/package-blender-addon.sh "$work/orvend_export.zip" >/dev/null
export BLENDER_USER_CONFIG="$work/config" BLENDER_USER_SCRIPTS="$work/scripts"
export TMPDIR="$work"
blender -b --factory-startup --python-exit-code 1 \
  --python tests/blender/run_tests.py -- "$orvend" "$work/orvend_export.zip"
