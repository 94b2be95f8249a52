#!/usr/bin/env bash
# Times the Blender add-on's export of a 65,000-triangle object next to Blender's
# own glTF exporter in the same Blender (benchmarks/blender_export.py).
set -euo pipefail
cd "$(dirname "$0")/.."
orvend="$(cd "$(dirname "${1:-build/release/orvend/orvend}")" && pwd)"
work="$(mktemp -d "${TMPDIR:-/tmp}/orvend-blender-XXXXXX")"
trap 'rm -rf "$work"' EXIT
export BLENDER_USER_CONFIG="$work/config" BLENDER_USER_SCRIPTS="$work/scripts"
PATH="$orvend:$PATH" blender -b --factory-startup --python-exit-code 1 \
  --python-expr "import sys; sys.path.insert(0, 'blender'); import orvend_export; orvend_export.register()" \
  --python benchmarks/blender_export.py 2>&1 | grep -E '^(object|  |add-on|glTF)'
