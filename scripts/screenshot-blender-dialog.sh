#!/usr/bin/env bash
# Makes docs/images/blender-export-dialog.png: Blender under a virtual display
# (Debian's xvfb) opens the add-on's export dialog, and imagemagick's import
# takes the picture. Not part of the tests.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"
work="$(mktemp -d "${TMPDIR:-/tmp}/orvend-blender-XXXXXX")"
display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1280x1000x24 >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb"; rm -rf "$work"' EXIT
mkdir -p "$work/models/textures"
touch "$work/models/crate.qob" "$work/models/barrel.rob"
cat >"$work/shot.py" <<PYTHON
import subprocess, sys
import bpy
sys.path.insert(0, "$root/blender")
import orvend_export
orvend_export.register()
bpy.context.preferences.view.filebrowser_display_type = "SCREEN"
steps = []
def tick():
    steps.append(1)
    if len(steps) == 1:
        bpy.ops.export_scene.orvend_model("INVOKE_DEFAULT", filepath="$work/models/prop.qob")
        return 3.0
    subprocess.run(["import", "-window", "root", "$work/full.png"], check=True)
    bpy.ops.wm.quit_blender()
bpy.app.timers.register(tick, first_interval=4.0)
PYTHON
sleep 2
DISPLAY="$display" LIBGL_ALWAYS_SOFTWARE=1 BLENDER_USER_CONFIG="$work/config" \
  timeout 120 blender --factory-startup --python "$work/shot.py" >/dev/null
convert "$work/full.png" -crop 1040x720+240+0 +repage -strip docs/images/blender-export-dialog.png
