"""Add-on preferences: where the orvend command is."""

import bpy


class OrvendPreferences(bpy.types.AddonPreferences):
    bl_idname = __package__

    orvend_path: bpy.props.StringProperty(
        name="orvend command", subtype="FILE_PATH",
        description="The orvend binary; empty: orvend on PATH")

    def draw(self, context):
        self.layout.prop(self, "orvend_path")


def orvend_path(context):
    addon = context.preferences.addons.get(__package__)
    return addon.preferences.orvend_path if addon is not None else ""
