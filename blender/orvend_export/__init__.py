"""Exports the open scene to Orvend model files and level maps through orvend."""

bl_info = {
    "name": "Orvend exporter",
    "description": "Export to Orvend model files (.qob, .rob) and level maps (.map)",
    "version": (1, 0, 0),
    "blender": (3, 4, 0),
    "location": "File > Export > Orvend model / Orvend level map",
    "category": "Import-Export",
}

if "bpy" in locals():
    import importlib
    for _module in (json_text, smoothing, mesh_arrays, materials, scene_build, orvend_run,
                    preferences, operators):
        importlib.reload(_module)

import bpy

from . import json_text, smoothing, mesh_arrays, materials, scene_build, orvend_run
from . import preferences, operators


def register():
    bpy.utils.register_class(preferences.OrvendPreferences)
    for cls in operators.CLASSES:
        bpy.utils.register_class(cls)
    bpy.types.TOPBAR_MT_file_export.append(operators.menu_model)
    bpy.types.TOPBAR_MT_file_export.append(operators.menu_map)


def unregister():
    bpy.types.TOPBAR_MT_file_export.remove(operators.menu_map)
    bpy.types.TOPBAR_MT_file_export.remove(operators.menu_model)
    for cls in reversed(operators.CLASSES):
        bpy.utils.unregister_class(cls)
    bpy.utils.unregister_class(preferences.OrvendPreferences)
