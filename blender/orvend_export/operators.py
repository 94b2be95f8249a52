"""The export operators: File > Export > Orvend model and Orvend level map."""

import os
import shutil
import tempfile
import time

import bpy
from bpy.props import BoolProperty, EnumProperty, FloatProperty, StringProperty
from bpy_extras.io_utils import ExportHelper

from . import orvend_run
from .preferences import orvend_path
from .scene_build import INDEX_LIMIT, SceneBuilder

COORDINATES = [("LEFT_HANDED", "Left-handed", "The engine's axes (y, z, -x)", 0),
               ("RIGHT_HANDED", "Right-handed", "Rotated about z (-y, x, z)", 1),
               ("SCENE", "Scene axes", "Blender's axes unchanged", 2),
               ("SCENE_INVERTED", "Scene axes inverted", "x negated (-x, y, z)", 3)]
TEXTURE_COORDINATES = [("INVERT_Y", "Invert Y", "v negated (the engine's)", 0),
                       ("INVERT_X", "Invert X", "u negated", 1),
                       ("INVERT_XY", "Invert X & Y", "u and v negated", 2),
                       ("UNCHANGED", "Unchanged", "u and v as in Blender", 3)]


def _options():
    """The options of the exporter's dialog, as operator properties."""
    return {
        "use_selection": BoolProperty(name="Selected Objects Only", default=False,
                                      description="Export only the selected objects"),
        "weld": BoolProperty(name="Weld Vertices", default=False),
        "weld_distance": FloatProperty(name="Weld Distance", default=0.1, min=0.0,
                                       precision=6),
        "remove_tvertices": BoolProperty(name="Remove T-Vertices", default=False,
                                         description="Kept for the dialog; turns welding on"),
        "min_triangle_area": FloatProperty(name="Min Triangle Area", default=10.0, precision=6),
        "snap_to_grid": BoolProperty(name="Snap To Grid", default=False),
        "snap_dimension": FloatProperty(name="Snap Dimension", default=1.0, precision=6),
        "clean_attributes": BoolProperty(name="Clean Vertex Attributes", default=False),
        "lighting_multiplier": FloatProperty(name="Lighting Multiplier", default=1.0,
                                             precision=6),
        "voxel_size": FloatProperty(name="Voxel Size", default=1000.0, precision=6),
        "varnock_light_format": BoolProperty(name="Varnock Light Format", default=False),
        "coordinates": EnumProperty(name="Export Coordinate System", items=COORDINATES,
                                    default="LEFT_HANDED"),
        "texture_coordinates": EnumProperty(name="Texture Coordinates",
                                            items=TEXTURE_COORDINATES, default="INVERT_Y"),
        "catalog": StringProperty(name="Material Catalog", subtype="FILE_PATH", default="",
                                  description="The CXP material catalog; empty: none"),
        "two_sided_from_culling": BoolProperty(
            name="Two-Sided from Culling", default=False,
            description="Materials with Backface Culling off are two-sided (else only those "
                        "with the custom property orvend_two_sided)"),
    }


def _index(items, identifier):
    return next(number for ident, _, _, number in items if ident == identifier)


class _OrvendExport:
    command = "export"

    def option_values(self):
        catalog = self.catalog
        if catalog:
            catalog = os.path.abspath(bpy.path.abspath(catalog))
        values = {name: getattr(self, name) for name in _options()}
        values["catalog"] = catalog
        values["coordinates"] = _index(COORDINATES, self.coordinates)
        values["texture_coordinates"] = _index(TEXTURE_COORDINATES, self.texture_coordinates)
        return values

    def execute(self, context):
        start = time.perf_counter()
        preferred = orvend_path(context)
        binary = orvend_run.find_orvend(preferred)
        if binary is None:
            if preferred:
                self.report({"ERROR"}, "the orvend command \"%s\" set in the add-on preferences "
                            "is not an executable file" % preferred)
            else:
                self.report({"ERROR"}, orvend_run.INSTALL_HINT)
            return {"CANCELLED"}
        output = os.path.abspath(bpy.path.abspath(self.filepath))
        folder = os.path.dirname(output)
        try:
            os.makedirs(folder, exist_ok=True)
        except OSError as error:
            self.report({"ERROR"}, "cannot create the folder %s: %s" % (folder, error.strerror))
            return {"CANCELLED"}
        options = self.option_values()
        options["lists"] = self.lists_option()

        builder = SceneBuilder(context, context.evaluated_depsgraph_get(), folder,
                               self.use_selection, self.two_sided_from_culling)
        try:
            text = builder.build()
        except (ValueError, OSError) as error:
            self.report({"ERROR"}, str(error))
            return {"CANCELLED"}
        # A model is one group; a map splits the scene into rooms and objects.
        if self.command == "export" and (builder.total_positions > INDEX_LIMIT or
                                         builder.total_faces > INDEX_LIMIT):
            builder.warnings.append(
                "the scene has %d vertices and %d triangles in all; a model file indexes at "
                "most %d" % (builder.total_positions, builder.total_faces, INDEX_LIMIT))
        for warning in builder.warnings + builder.past_limits:
            self.report({"WARNING"}, warning)

        built = time.perf_counter()
        scratch = tempfile.mkdtemp(prefix="orvend-blender-")
        try:
            scene_path = os.path.join(scratch, "scene.json")
            with open(scene_path, "w", encoding="utf-8") as out:
                out.write(text)
            written = time.perf_counter()
            code, out_lines, err_lines = orvend_run.run(binary, self.command, scene_path, output,
                                                        options)
        except OSError as error:
            self.report({"ERROR"}, "cannot run %s: %s" % (binary, error))
            return {"CANCELLED"}
        finally:
            shutil.rmtree(scratch, ignore_errors=True)
        done = time.perf_counter()
        LAST_TIMES.update(read=builder.read_seconds, text=built - start - builder.read_seconds,
                          write=written - built, orvend=done - written, total=done - start)
        for line in out_lines:
            self.report({"INFO"}, line)
        for line in err_lines:
            self.report({"WARNING"} if code == 0 else {"ERROR"}, line)
        if code != 0:
            for line in builder.past_limits:
                self.report({"ERROR"}, line)
            self.report({"ERROR"}, "orvend %s failed (exit code %d); %s was left as it was"
                        % (self.command, code, output))
            return {"CANCELLED"}
        return {"FINISHED"}

    def lists_option(self):
        return ""

    def draw(self, context):
        layout = self.layout
        layout.use_property_split = False
        layout.prop(self, "use_selection")
        box = layout.box()
        box.label(text="Export Options")
        for name in ("weld", "weld_distance", "remove_tvertices", "min_triangle_area",
                     "snap_to_grid", "snap_dimension", "clean_attributes", "lighting_multiplier",
                     "voxel_size", "varnock_light_format"):
            box.prop(self, name)
        for name, label in (("coordinates", "Export Coordinate System"),
                            ("texture_coordinates", "Texture Coordinates"),
                            ("catalog", "Material Catalog (.cxp)")):
            box.label(text=label)
            box.prop(self, name, text="")
        box = layout.box()
        box.label(text="Materials")
        box.prop(self, "two_sided_from_culling")
        self.draw_more(layout)

    def draw_more(self, layout):
        pass


LAST_TIMES = {}


class EXPORT_SCENE_OT_orvend_model(_OrvendExport, ExportHelper, bpy.types.Operator):
    """Export the scene as an Orvend model file (QOB or ROB, by the extension)"""
    bl_idname = "export_scene.orvend_model"
    bl_label = "Export Orvend Model"
    bl_options = {"PRESET"}
    filename_ext = ".qob"
    __annotations__ = dict(_options(), filter_glob=StringProperty(
        default="*.qob;*.rob", options={"HIDDEN"}))

    def check(self, context):
        # Keep .rob as typed; anything else gets .qob.
        root, ext = os.path.splitext(self.filepath)
        if ext.lower() in (".qob", ".rob"):
            return False
        self.filepath = bpy.path.ensure_ext(self.filepath, ".qob")
        return True


class EXPORT_SCENE_OT_orvend_map(_OrvendExport, ExportHelper, bpy.types.Operator):
    """Export the scene as an Orvend level map (MAP)"""
    bl_idname = "export_scene.orvend_map"
    bl_label = "Export Orvend Level Map"
    bl_options = {"PRESET"}
    filename_ext = ".map"
    command = "map"
    __annotations__ = dict(_options(), filter_glob=StringProperty(
        default="*.map", options={"HIDDEN"}), lists=StringProperty(
        name="Name Lists Folder", subtype="DIR_PATH", default="",
        description="The folder of the four name lists (varnockSounds.txt and the others)"))

    def lists_option(self):
        return os.path.abspath(bpy.path.abspath(self.lists)) if self.lists else ""

    def draw_more(self, layout):
        box = layout.box()
        box.label(text="Name Lists Folder")
        box.prop(self, "lists", text="")


def menu_model(self, context):
    self.layout.operator(EXPORT_SCENE_OT_orvend_model.bl_idname,
                         text="Orvend model (.qob/.rob)")


def menu_map(self, context):
    self.layout.operator(EXPORT_SCENE_OT_orvend_map.bl_idname, text="Orvend level map (.map)")


CLASSES = (EXPORT_SCENE_OT_orvend_model, EXPORT_SCENE_OT_orvend_map)
