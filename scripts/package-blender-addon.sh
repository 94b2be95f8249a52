#!/usr/bin/env bash
# Packs the Blender add-on blender/orvend_export into an installable zip
# (Edit > Preferences > Add-ons > Install...). Usage: package-blender-addon.sh [OUTPUT.zip]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
output="${1:-$root/build/orvend_export.zip}"
mkdir -p "$(dirname "$output")"
output="$(cd "$(dirname "$output")" && pwd)/$(basename "$output")"
stage="$(mktemp -d)"
trap 'rm -rf "$stage"' EXIT
mkdir "$stage/orvend_export"
cp "$root"/blender/orvend_export/*.py "$stage/orvend_export/"
rm -f "$output.tmp"
(cd "$stage" && python3 -c '
import sys, zipfile, os
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    for name in sorted(os.listdir("orvend_export")):
        info = zipfile.ZipInfo("orvend_export/" + name, (1980, 1, 1, 0, 0, 0))
        info.compress_type = zipfile.ZIP_DEFLATED
        info.external_attr = 0o644 << 16
        with open(os.path.join("orvend_export", name), "rb") as f:
            z.writestr(info, f.read())
' "$output.tmp")
mv "$output.tmp" "$output"
echo "$output"
