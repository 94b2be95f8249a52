#!/usr/bin/env bash
# Renders the README's pictures of the example scenes into docs/images/, with
# the orvend binary given (default: the release build).
set -euo pipefail
cd "$(dirname "$0")/.."
orvend="$(realpath "${1:-build/release/orvend/orvend}")"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export ORVEND_SETTINGS="$work/settings.reg"
export SOURCE_DATE_EPOCH=0
common=(--quiet --log "$work/ExportDebug.txt")

"$orvend" export examples/crate.json "$work/crate.rob" "${common[@]}"
"$orvend" export examples/building.json "$work/building.rob" --catalog examples/building.cxp "${common[@]}"
"$orvend" map examples/level.json "$work/level.map" --lists examples/level-lists "${common[@]}"

mkdir -p docs/images
size=(--size 480x360)
"$orvend" render "$work/crate.rob" docs/images/crate.png "${size[@]}"
"$orvend" render "$work/crate.rob" docs/images/crate-batches.png --color batch "${size[@]}"
"$orvend" render "$work/building.rob" docs/images/building.png "${size[@]}"
"$orvend" render "$work/level.map" docs/images/level.png "${size[@]}"
ls -l docs/images
