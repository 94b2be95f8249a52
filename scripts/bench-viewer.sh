#!/usr/bin/env bash
# The page of `orvend view` for the largest model a file holds (the terrain of
# scripts/bench-peers.sh, 65,522 faces): its size, the time to its first
# frame in headless Chromium over RUNS loads, the frame rate while it turns
# (software WebGL) and the time of a face pick.
#
#   scripts/bench-viewer.sh [RUNS]     (default 9)
#
# Builds the release preset if needed; scripts/setup.sh installs Chromium and
# tools/node_modules.
set -euo pipefail
cd "$(dirname "$0")/.."
runs="${1:-9}"
orvend="$(realpath "${ORVEND:-build/release/orvend/orvend}")"
[ -x "$orvend" ] || { scripts/build.sh release; orvend="$(realpath build/release/orvend/orvend)"; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
node -e "
const fs = require('fs');
const { terrainScene } = require('./tests/browser/fixtures.js');
fs.writeFileSync(process.argv[1], JSON.stringify(terrainScene()));
" "$work/terrain.json"
(cd "$work" && "$orvend" export terrain.json terrain.rob --weld --clean-attributes --defaults --quiet >/dev/null)
start="$(date +%s%N)"
"$orvend" view "$work/terrain.rob" "$work/terrain.html"
end="$(date +%s%N)"
echo "orvend view: $(((end - start) / 1000000)) ms, page $(stat -c %s "$work/terrain.html") bytes"
node benchmarks/viewer_page.js "$work/terrain.html" "$runs"
