"""Times the add-on's export of a 65,000-triangle object against Blender's glTF exporter.

Run by scripts/bench-blender.sh inside Blender; prints the figures of each step.
"""

import os
import statistics
import sys
import tempfile
import time

import bpy

folder = tempfile.mkdtemp(prefix="orvend-blender-bench-")
runs = int(os.environ.get("RUNS", "7"))
from orvend_export import operators  # noqa: E402


def timed(call):
    start = time.perf_counter()
    call()
    return time.perf_counter() - start


def report(name, figures):
    print("%-28s min %.3f s  median %.3f s  max %.3f s" % (
        name, min(figures), statistics.median(figures), max(figures)))


def sphere(shading):
    for obj in list(bpy.data.objects):
        bpy.data.objects.remove(obj)
    # 256 x 128: 65,024 triangles, 32,514 vertices, with UVs.
    bpy.ops.mesh.primitive_uv_sphere_add(segments=256, ring_count=128)
    obj = bpy.context.object
    if shading == "flat":
        bpy.ops.object.shade_flat()
    else:
        bpy.ops.object.shade_smooth()
    if shading == "auto smooth 30":
        obj.data.use_auto_smooth = True
        obj.data.auto_smooth_angle = 0.5236
    obj.data.materials.append(bpy.data.materials.new("Surface"))
    obj.modifiers.new("wave", "WAVE")  # evaluated through the depsgraph
    return obj


for shading in ("smooth", "auto smooth 30", "flat"):
    obj = sphere(shading)
    print("object, %s: %d polygons, %d vertices" % (
        shading, len(obj.data.polygons), len(obj.data.vertices)))
    addon, steps, gltf = [], {}, []
    for _ in range(runs):
        addon.append(timed(lambda: bpy.ops.export_scene.orvend_model(
            filepath=os.path.join(folder, "sphere.qob"))))
        for key, value in operators.LAST_TIMES.items():
            steps.setdefault(key, []).append(value)
        gltf.append(timed(lambda: bpy.ops.export_scene.gltf(
            filepath=os.path.join(folder, "sphere.glb"), export_format="GLB")))
    report("add-on, end to end", addon)
    for key in ("read", "text", "write", "orvend"):
        report("  " + key, steps[key])
    report("glTF exporter (GLB)", gltf)
sys.stdout.flush()
