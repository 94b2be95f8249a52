#!/usr/bin/env bash
# Sets up, builds the release preset and exports the bundled example scene.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh release
mkdir -p out
# A settings store of the example's own, so a first run starts from the defaults.
export ORVEND_SETTINGS="$PWD/out/settings.reg"
build/release/orvend/orvend export examples/crate.json out/crate.rob --log out/ExportDebug.txt
build/release/orvend/orvend export examples/crate.json out/crate.qob --log out/ExportDebug.txt
ls -l out/crate.rob out/crate.qob
# The inspector checks every record of what was written.
build/release/orvend/orvend inspect out/crate.rob | head -n 8
