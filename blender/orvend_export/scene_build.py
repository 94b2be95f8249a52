"""The open Blender scene as a scene description (docs/scene-format.md)."""

import math
import time

import numpy as np

from . import json_text
from .materials import MaterialWriter
from .mesh_arrays import MeshArrays, polygon_materials

# The exporter indexes positions, faces and attributes of a model in 16 bits.
INDEX_LIMIT = 65536

SURFACE_KEYWORDS = ("climbable", "notcollidable", "notcollidable3d", "notrendered", "floorface",
                    "45plusfloor", "notshownplan")

MESH_TYPES = {"MESH", "CURVE", "SURFACE", "FONT", "META"}

# The class identifiers the importer gives cameras and lights the host has no kind for.
CAMERA_CLASS = "[20306,1]"
OTHER_LIGHT_CLASS = "[20306,2]"


def transform_rows(matrix):
    """Blender's column-vector matrix as the scene's rows: x, y, z axes, translation."""
    rows = [[matrix[r][c] for r in range(3)] for c in range(4)]
    return "[" + ",".join("[" + ",".join(json_text.number(v) for v in row) + "]"
                          for row in rows) + "]"


def user_properties(obj):
    """Custom properties as user-property lines: a set flag gives its name, a value key=value."""
    lines = []
    for key in obj.keys():
        if key.startswith("_") or key.startswith("orvend_") or key in ("cycles",):
            continue
        value = obj[key]
        if isinstance(value, bool) or (isinstance(value, int) and key in SURFACE_KEYWORDS):
            if value:
                lines.append(key)
        elif isinstance(value, (int, float, str)):
            lines.append("%s=%s" % (key, value))
    extra = obj.get("orvend_user_properties")
    if isinstance(extra, str) and extra:
        lines.extend(extra.replace("\r\n", "\n").split("\n"))
    return "\r\n".join(lines)


def _light(light):
    kinds = {"POINT": "omni", "SUN": "directional", "SPOT": "freeSpot"}
    kind = kinds.get(light.type)
    if kind is None:
        return json_text.obj([("type", '"other"'), ("classId", OTHER_LIGHT_CLASS)])
    intensity = light.get("orvend_intensity", light.energy)
    pairs = [("type", '"light"'), ("light", json_text.string(kind)),
             ("color", "[" + ",".join(json_text.number(c) for c in light.color) + "]"),
             ("intensity", json_text.number(intensity))]
    if light.type == "SPOT":
        falloff = math.degrees(light.spot_size)
        pairs.append(("hotspot", json_text.number(falloff * (1.0 - light.spot_blend))))
        pairs.append(("falloff", json_text.number(falloff)))
    if getattr(light, "use_custom_distance", False):
        pairs.append(("useAttenuation", "true"))
        pairs.append(("attenuationEnd", json_text.number(light.cutoff_distance)))
    return json_text.obj(pairs)


class SceneBuilder:
    """Walks the objects of a view layer and writes the scene text."""

    def __init__(self, context, depsgraph, output_folder, use_selection, two_sided_from_culling):
        self.context = context
        self.depsgraph = depsgraph
        self.use_selection = use_selection
        self.warnings = []
        self.past_limits = []
        self.materials = MaterialWriter(output_folder, two_sided_from_culling, self.warnings.append)
        self.read_seconds = 0.0
        self.text_seconds = 0.0
        self.total_positions = 0
        self.total_faces = 0

    def _exported(self, obj):
        return not self.use_selection or obj.select_get()

    def _parent(self, obj):
        parent = obj.parent
        while parent is not None and not self._exported(parent):
            parent = parent.parent
        return parent

    def build(self):
        layer_objects = [o for o in self.context.view_layer.objects if self._exported(o)]
        children = {}
        for obj in layer_objects:
            parent = self._parent(obj)
            children.setdefault(parent.name_full if parent else None, []).append(obj)
        for kids in children.values():
            kids.sort(key=lambda o: o.name)
        self.children = children
        nodes = [self._node(obj) for obj in children.get(None, [])]
        root = json_text.obj([("name", json_text.string(self.context.scene.name)),
                              ("children", "[" + ",".join(nodes) + "]")])
        materials = json_text.obj(list(self.materials.entries.items()))
        return ('{"format":"orvend-scene","version":1,"time":0,"materials":' + materials +
                ',"root":' + root + "}")

    def _node(self, obj):
        evaluated = obj.evaluated_get(self.depsgraph)
        pairs = [("name", json_text.string(obj.name)),
                 ("transform", transform_rows(evaluated.matrix_world))]
        wire = [min(255, max(0, int(round(c * 255)))) for c in obj.color[:3]]
        pairs.append(("wireColor", "[%d,%d,%d]" % tuple(wire)))
        props = user_properties(obj)
        if props:
            pairs.append(("userProperties", json_text.string(props)))
        if obj.type in MESH_TYPES:
            material_id, text = self._mesh(obj, evaluated)
            if material_id is not None:
                pairs.append(("material", json_text.string(material_id)))
            if text is not None:
                pairs.append(("object", text))
        elif obj.type == "EMPTY":
            pairs.append(("object", '{"type":"helper"}'))
        elif obj.type == "LIGHT":
            pairs.append(("object", _light(evaluated.data)))
        elif obj.type == "CAMERA":
            pairs.append(("object", '{"type":"other","classId":' + CAMERA_CLASS + "}"))
        kids = [self._node(child) for child in self.children.get(obj.name_full, [])]
        if kids:
            pairs.append(("children", "[" + ",".join(kids) + "]"))
        return json_text.obj(pairs)

    def _mesh(self, obj, evaluated):
        start = time.perf_counter()
        mesh = evaluated.to_mesh()
        if mesh is None or (obj.type != "MESH" and len(mesh.polygons) == 0):
            # A curve without a surface (a path) is no mesh to the exporter: an empty
            # mesh would end the walk there and leave out the objects below it.
            evaluated.to_mesh_clear()
            return None, None
        try:
            arrays = MeshArrays(mesh)
            materials = [slot.material for slot in evaluated.material_slots]
            if len(materials) > 1:
                material_index = polygon_materials(mesh)[arrays.tri_poly]
        finally:
            evaluated.to_mesh_clear()
        middle = time.perf_counter()
        self.read_seconds += middle - start
        if not np.isfinite(arrays.positions).all():
            raise ValueError("object \"%s\": a vertex position is not a finite number" % obj.name)
        count = len(arrays.positions)
        faces = len(arrays.triangles)
        if count > INDEX_LIMIT or faces > INDEX_LIMIT:
            self.past_limits.append(
                "object \"%s\" has %d vertices and %d triangles; a model file indexes at most %d"
                % (obj.name, count, faces, INDEX_LIMIT))
        self.total_positions += count
        self.total_faces += faces
        material_id = self.materials.slots_id(obj, materials)
        # The shortest face form: [a, b, c] while every mask and identifier is 0.
        columns = [arrays.triangles]
        if material_id is not None and len(materials) > 1:
            columns += [arrays.masks.astype(np.int64), material_index.astype(np.int64)]
        elif arrays.masks.any():
            columns.append(arrays.masks.astype(np.int64))
        face_rows = np.column_stack(columns) if faces else np.zeros((0, 3))
        pairs = [("type", '"mesh"'), ("vertices", json_text.float_rows(arrays.positions)),
                 ("faces", json_text.int_rows(face_rows))]
        if arrays.texture_vertices is not None:
            pairs.append(("textureVertices", json_text.float_rows(arrays.texture_vertices, 1)))
            pairs.append(("textureFaces", json_text.int_rows(arrays.texture_faces)))
        text = json_text.obj(pairs)
        self.text_seconds += time.perf_counter() - middle
        return material_id, text
