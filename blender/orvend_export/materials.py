"""Blender materials as scene-description materials."""

import os

import bpy

from . import json_text

_EXTENSIONS = {"PNG": ".png", "JPEG": ".jpg", "BMP": ".bmp", "TARGA": ".tga", "TARGA_RAW": ".tga",
               "TIFF": ".tif", "OPEN_EXR": ".exr", "HDR": ".hdr", "JPEG2000": ".jp2",
               "IRIS": ".rgb", "CINEON": ".cin", "DPX": ".dpx", "WEBP": ".webp"}


def _socket(node, *names):
    for name in names:
        socket = node.inputs.get(name)
        if socket is not None:
            return socket
    return None


def _surface_shader(material):
    tree = material.node_tree
    outputs = [n for n in tree.nodes if n.type == "OUTPUT_MATERIAL"]
    outputs.sort(key=lambda n: not n.is_active_output)
    for output in outputs:
        surface = output.inputs.get("Surface")
        if surface is not None and surface.is_linked:
            return surface.links[0].from_node
    for node in tree.nodes:
        if node.type == "BSDF_PRINCIPLED":
            return node
    return None


def _image_upstream(socket):
    """The first image texture found going up the links from a socket."""
    seen = set()
    queue = [link.from_node for link in socket.links]
    while queue:
        node = queue.pop(0)
        if node.as_pointer() in seen:
            continue
        seen.add(node.as_pointer())
        if node.type == "TEX_IMAGE" and node.image is not None:
            return node.image
        for sub in node.inputs:
            queue.extend(link.from_node for link in sub.links)
    return None


def _safe_file_name(name):
    name = "".join(c if c.isalnum() or c in "._-" else "_" for c in os.path.basename(name))
    return name.lstrip(".") or "image"


class MaterialWriter:
    """Collects the materials of an export; writes packed images beside the output."""

    def __init__(self, output_folder, two_sided_from_culling, warn):
        self.output_folder = output_folder
        self.two_sided_from_culling = two_sided_from_culling
        self.warn = warn
        self.entries = {}
        self.images = {}
        self.written = set()

    def material_id(self, material):
        key = "material:" + material.name_full
        if key not in self.entries:
            self.entries[key] = self._standard(material)
        return key

    def slots_id(self, obj, materials):
        """The node material of an object: standard for one slot, multi for more."""
        if not materials or all(m is None for m in materials):
            return None
        if len(materials) == 1:
            return self.material_id(materials[0])
        key = "object:" + obj.name_full
        subs = [json_text.string(self.material_id(m)) if m is not None else "null"
                for m in materials]
        self.entries[key] = json_text.obj([
            ("type", '"multi"'), ("name", json_text.string(obj.name)),
            ("subMaterials", "[" + ",".join(subs) + "]")])
        return key

    def _standard(self, material):
        diffuse = list(material.diffuse_color[:3])
        specular = [material.specular_intensity] * 3
        roughness = material.roughness
        image = None
        if material.use_nodes and material.node_tree is not None:
            shader = _surface_shader(material)
            if shader is not None:
                base = _socket(shader, "Base Color", "Color")
                if base is not None:
                    if base.is_linked:
                        image = _image_upstream(base)
                    elif hasattr(base, "default_value"):
                        diffuse = list(base.default_value[:3])
                level = _socket(shader, "Specular IOR Level", "Specular")
                if level is not None and not level.is_linked:
                    specular = [level.default_value] * 3
                rough = _socket(shader, "Roughness")
                if rough is not None and not rough.is_linked:
                    roughness = rough.default_value
        two_sided = bool(material.get("orvend_two_sided", False))
        if self.two_sided_from_culling and not material.use_backface_culling:
            two_sided = True
        pairs = [("type", '"standard"'), ("name", json_text.string(material.name)),
                 ("diffuse", "[" + ",".join(json_text.number(c) for c in diffuse) + "]"),
                 ("specular", "[" + ",".join(json_text.number(c) for c in specular) + "]"),
                 ("shininess", json_text.number(1.0 - roughness)),
                 ("twoSided", "true" if two_sided else "false")]
        if image is not None:
            path = self._image_file(image)
            if path:
                pairs.append(("map", json_text.obj([("type", '"bitmap"'),
                                                    ("file", json_text.string(path))])))
        return json_text.obj(pairs)

    def _image_file(self, image):
        key = image.name_full
        if key in self.images:
            return self.images[key]
        path = None
        if image.packed_file is not None:
            name = bpy.path.basename(image.filepath) or image.name
            name = _safe_file_name(name)
            stem, extension = os.path.splitext(name)
            extension = extension or _EXTENSIONS.get(image.file_format, ".png")
            name = stem + extension
            # Two packed images of one file name each keep a file of their own.
            number = 1
            while name.lower() in self.written:
                number += 1
                name = "%s_%d%s" % (stem, number, extension)
            self.written.add(name.lower())
            path = os.path.join(self.output_folder, name)
            _write_whole(path, bytes(image.packed_file.data))
        elif image.filepath:
            path = os.path.normpath(bpy.path.abspath(image.filepath, library=image.library))
        else:
            self.warn("image \"%s\" has no file and is not packed; its material has no texture"
                      % image.name)
        self.images[key] = path
        return path


def _write_whole(path, data):
    """Writes a file as a whole: a new file beside it, then a rename."""
    try:
        with open(path, "rb") as existing:
            if existing.read() == data:
                return
    except OSError:
        pass
    temporary = path + ".orvend-tmp"
    with open(temporary, "wb") as out:
        out.write(data)
    os.replace(temporary, path)
