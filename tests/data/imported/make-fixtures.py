#!/usr/bin/env python3
"""Writes the orientation fixtures: one leaning pyramid per format.

The pyramid stands on a 2 x 2 base; its apex is 4 up, 1 to the front and 0.5
to the right. In the host's frame (Z up, front towards -Y) the apex lands at
(0.5, -1, 4) times the unit scale, whatever the file's own convention.
Also tree.glb: two textured quads whose images are inside the file, one
with a name and one without; seam-end.obj: smooth grids with a crease that
stops inside them. Run from anywhere; the files are written beside
this script. points.gltf, cloud.obj, empty-solid.stl, lamp.dae and wire.obj are
written by hand.
"""
import base64
import os
import json
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))

# Y-up, right-handed, front +Z (glTF, OBJ, most FBX).
Y_UP = [(-1, 0, -1), (1, 0, -1), (1, 0, 1), (-1, 0, 1), (0.5, 4, 1)]
# Z-up, right-handed, front -Y (3DS, Z-up Collada, FBX from Z-up hosts).
Z_UP = [(x, -z, y) for (x, y, z) in Y_UP]
FACES = [(0, 1, 2), (0, 2, 3), (1, 0, 4), (2, 1, 4), (3, 2, 4), (0, 3, 4)]


def write(name, data):
    mode = "wb" if isinstance(data, bytes) else "w"
    with open(os.path.join(HERE, name), mode) as f:
        f.write(data)


def normal(points, face):
    a, b, c = (points[i] for i in face)
    u = [b[k] - a[k] for k in range(3)]
    v = [c[k] - a[k] for k in range(3)]
    n = (u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0])
    length = sum(x * x for x in n) ** 0.5
    return tuple(x / length for x in n)


def num(x):
    return ("%.6f" % x).rstrip("0").rstrip(".")


def obj(points):
    lines = ["o Pyramid"] + ["v %s %s %s" % tuple(map(num, p)) for p in points]
    lines += ["f %d %d %d" % tuple(i + 1 for i in f) for f in FACES]
    return "\n".join(lines) + "\n"


def stl(points):
    out = ["solid pyramid"]
    for f in FACES:
        out.append(" facet normal %s %s %s" % tuple(map(num, normal(points, f))))
        out.append("  outer loop")
        out += ["   vertex %s %s %s" % tuple(map(num, points[i])) for i in f]
        out.append("  endloop")
        out.append(" endfacet")
    out.append("endsolid pyramid")
    return "\n".join(out) + "\n"


def ply(points):
    head = ["ply", "format ascii 1.0", "element vertex %d" % len(points), "property float x",
            "property float y", "property float z", "element face %d" % len(FACES),
            "property list uchar int vertex_indices", "end_header"]
    body = ["%s %s %s" % tuple(map(num, p)) for p in points]
    body += ["3 %d %d %d" % f for f in FACES]
    return "\n".join(head + body) + "\n"


def gltf(points):
    data = b"".join(struct.pack("<3f", *p) for p in points)
    data += b"".join(struct.pack("<3H", *f) for f in FACES)
    uri = "data:application/octet-stream;base64," + base64.b64encode(data).decode()
    lo = [min(p[k] for p in points) for k in range(3)]
    hi = [max(p[k] for p in points) for k in range(3)]
    return """{
  "asset": {"version": "2.0"},
  "scene": 0,
  "scenes": [{"nodes": [0]}],
  "nodes": [{"name": "Pyramid", "mesh": 0}],
  "meshes": [{"primitives": [{"attributes": {"POSITION": 0}, "indices": 1}]}],
  "buffers": [{"byteLength": %d, "uri": "%s"}],
  "bufferViews": [{"buffer": 0, "byteOffset": 0, "byteLength": 60},
                  {"buffer": 0, "byteOffset": 60, "byteLength": 36}],
  "accessors": [
    {"bufferView": 0, "componentType": 5126, "count": 5, "type": "VEC3", "min": [%s], "max": [%s]},
    {"bufferView": 1, "componentType": 5123, "count": 18, "type": "SCALAR"}]
}
""" % (len(data), uri, ", ".join(map(num, lo)), ", ".join(map(num, hi)))


def collada(points, up, meter):
    positions = " ".join(num(x) for p in points for x in p)
    indices = " ".join(str(i) for f in FACES for i in f)
    return """<?xml version="1.0" encoding="utf-8"?>
<COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" version="1.4.1">
  <asset><unit name="unit" meter="%s"/><up_axis>%s</up_axis></asset>
  <library_geometries>
    <geometry id="pyramid" name="Pyramid"><mesh>
      <source id="pyramid-positions"><float_array id="pyramid-array" count="%d">%s</float_array>
        <technique_common><accessor source="#pyramid-array" count="%d" stride="3">
          <param name="X" type="float"/><param name="Y" type="float"/><param name="Z" type="float"/>
        </accessor></technique_common></source>
      <vertices id="pyramid-vertices"><input semantic="POSITION" source="#pyramid-positions"/></vertices>
      <triangles count="%d"><input semantic="VERTEX" source="#pyramid-vertices" offset="0"/><p>%s</p></triangles>
    </mesh></geometry>
  </library_geometries>
  <library_visual_scenes>
    <visual_scene id="scene" name="scene">
      <node id="Pyramid" name="Pyramid"><instance_geometry url="#pyramid"/></node>
    </visual_scene>
  </library_visual_scenes>
  <scene><instance_visual_scene url="#scene"/></scene>
</COLLADA>
""" % (meter, up, len(points) * 3, positions, len(points), len(FACES), indices)


def fbx(points, up_axis, front_axis, front_sign, unit):
    vertices = ",".join(num(x) for p in points for x in p)
    polygon = ",".join(str(i if k < 2 else -i - 1) for f in FACES for k, i in enumerate(f))
    return """; FBX 7.4.0 project file
FBXHeaderExtension:  {
	FBXHeaderVersion: 1003
	FBXVersion: 7400
}
GlobalSettings:  {
	Version: 1000
	Properties70:  {
		P: "UpAxis", "int", "Integer", "",%d
		P: "UpAxisSign", "int", "Integer", "",1
		P: "FrontAxis", "int", "Integer", "",%d
		P: "FrontAxisSign", "int", "Integer", "",%d
		P: "CoordAxis", "int", "Integer", "",0
		P: "CoordAxisSign", "int", "Integer", "",1
		P: "UnitScaleFactor", "double", "Number", "",%s
	}
}
Objects:  {
	Geometry: 1000, "Geometry::pyramid", "Mesh" {
		Vertices: *%d {
			a: %s
		}
		PolygonVertexIndex: *%d {
			a: %s
		}
		GeometryVersion: 124
	}
	Model: 1001, "Model::Pyramid", "Mesh" {
		Version: 232
		Properties70:  {
		}
	}
}
Connections:  {
	C: "OO",1000,1001
	C: "OO",1001,0
}
""" % (up_axis, front_axis, front_sign, num(unit), len(points) * 3, vertices, len(FACES) * 3, polygon)


def chunk(tag, payload):
    return struct.pack("<HI", tag, 6 + len(payload)) + payload


def three_ds(points, master_scale=None):
    vertices = struct.pack("<H", len(points)) + b"".join(struct.pack("<3f", *p) for p in points)
    faces = struct.pack("<H", len(FACES)) + b"".join(struct.pack("<4H", *f, 7) for f in FACES)
    matrix = struct.pack("<12f", 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0)
    mesh = chunk(0x4100, chunk(0x4110, vertices) + chunk(0x4120, faces) + chunk(0x4160, matrix))
    editor = chunk(0x3D3E, struct.pack("<I", 3))
    if master_scale is not None:
        editor += chunk(0x0100, struct.pack("<f", master_scale))
    editor += chunk(0x4000, b"Pyramid\0" + mesh)
    return chunk(0x4D4D, chunk(0x0002, struct.pack("<I", 3)) + chunk(0x3D3D, editor))


def three_ds_fan():
    """Three faces around an apex in overlapping smoothing groups: 1, 1 and 2,
    2. The middle face is the only one of material Red, which comes first, so
    the importer puts it first."""
    points = [(0, 0, 1), (1, 0, 0), (0.5, 0.9, 0), (-0.5, 0.9, 0), (-1, 0, 0)]
    fan = [(0, 1, 2), (0, 2, 3), (0, 3, 4)]
    vertices = struct.pack("<H", len(points)) + b"".join(struct.pack("<3f", *p) for p in points)
    faces = struct.pack("<H", len(fan)) + b"".join(struct.pack("<4H", *f, 7) for f in fan)
    faces += chunk(0x4130, b"Red\0" + struct.pack("<2H", 1, 1))
    faces += chunk(0x4130, b"Blue\0" + struct.pack("<3H", 2, 0, 2))
    faces += chunk(0x4150, struct.pack("<3I", 1, 3, 2))
    mesh = chunk(0x4100, chunk(0x4110, vertices) + chunk(0x4120, faces))
    editor = chunk(0x3D3E, struct.pack("<I", 3))
    editor += chunk(0xAFFF, chunk(0xA000, b"Red\0")) + chunk(0xAFFF, chunk(0xA000, b"Blue\0"))
    editor += chunk(0x4000, b"Fan\0" + mesh)
    # A keyframer node, so that the importer's node carries the object's name.
    node = chunk(0xB030, struct.pack("<H", 0)) + chunk(0xB010, b"Fan\0" + struct.pack("<3H", 0, 0, 0xFFFF))
    keyframer = chunk(0xB000, chunk(0xB002, node))
    return chunk(0x4D4D, chunk(0x0002, struct.pack("<I", 3)) + chunk(0x3D3D, editor) + keyframer)


def seam_end_obj():
    """Two curved grids of 4 x 3 quads with smooth normals, except along a
    crease at x = 2 that stops at (2, 2), inside the surface: the faces on
    either side share their normal at (2, 3). In the second grid one face at
    the crease's end is faceted, a third normal there."""
    def grid(name, base, key):
        points = [(i, j, 0.2 * ((i - 2) ** 2 + j * j)) for j in range(4) for i in range(5)]
        faces = []  # (corners, key per corner)
        for j in range(3):
            for i in range(4):
                at = lambda di, dj: (i + di) + 5 * (j + dj)
                for corners in ((at(0, 0), at(1, 0), at(1, 1)), (at(0, 0), at(1, 1), at(0, 1))):
                    faces.append((corners, [key(i, c % 5, c // 5, len(faces)) for c in corners]))
        own = [normal(points, f) for f, _ in faces]
        normals, lines = [], ["o " + name] + ["v %s %s %s" % tuple(map(num, p)) for p in points]
        for f, (corners, keys) in enumerate(faces):
            refs = []
            for c, k in zip(corners, keys):
                total = [0.0, 0.0, 0.0]
                for g, (others, other_keys) in enumerate(faces):
                    if c in others and other_keys[others.index(c)] == k:
                        total = [a + b for a, b in zip(total, own[g])]
                length = sum(x * x for x in total) ** 0.5
                n = "vn %s %s %s" % tuple(num(x / length) for x in total)
                if n not in normals:
                    normals.append(n)
                refs.append("%d//%d" % (base + c + 1, base_normals[0] + normals.index(n) + 1))
            lines.append("f " + " ".join(refs))
        base_normals[0] += len(normals)
        return lines[:21] + normals + lines[21:]

    base_normals = [0]
    crease = lambda q, i, j, f: 1 if i == 2 and j <= 2 and q < 2 else 0
    lines = grid("SeamEnd", 0, lambda q, i, j, f: crease(q, i, j, f))
    lines += grid("SeamEndBesideFacet", 20,
                  lambda q, i, j, f: 100 if f == 11 else crease(q, i, j, f))
    return "\n".join(lines) + "\n"


def png1x1(rgb):
    def part(tag, data):
        crc = zlib.crc32(tag + data) & 0xFFFFFFFF
        return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", crc)
    header = struct.pack(">IIBBBBB", 1, 1, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + part(b"IHDR", header) +
            part(b"IDAT", zlib.compress(b"\x00" + bytes(rgb))) + part(b"IEND", b""))


def tree_glb():
    data = b"".join(struct.pack("<3f", *p) for p in [(0, 0, 0), (1, 0, 0), (0, 1, 0), (1, 1, 0)])
    data += b"".join(struct.pack("<2f", *t) for t in [(0, 0), (1, 0), (0, 1), (1, 1)])
    data += b"".join(struct.pack("<H", i) for i in [0, 1, 2, 1, 3, 2])
    views = [{"buffer": 0, "byteOffset": 0, "byteLength": 48},
             {"buffer": 0, "byteOffset": 48, "byteLength": 32},
             {"buffer": 0, "byteOffset": 80, "byteLength": 12}]
    images = []
    for name, rgb in (("Bark", (120, 80, 40)), (None, (40, 160, 40))):
        data += b"\0" * (-len(data) % 4)
        png = png1x1(rgb)
        views.append({"buffer": 0, "byteOffset": len(data), "byteLength": len(png)})
        image = {"bufferView": len(views) - 1, "mimeType": "image/png"}
        if name:
            image["name"] = name
        images.append(image)
        data += png
    data += b"\0" * (-len(data) % 4)
    primitive = {"attributes": {"POSITION": 0, "TEXCOORD_0": 1}, "indices": 2}
    doc = {"asset": {"version": "2.0"}, "scene": 0, "scenes": [{"nodes": [0, 1]}],
           "nodes": [{"name": "Trunk", "mesh": 0},
                     {"name": "Leaves", "mesh": 1, "translation": [2, 0, 0]}],
           "meshes": [{"primitives": [dict(primitive, material=0)]},
                      {"primitives": [dict(primitive, material=1)]}],
           "materials": [{"name": "Bark", "pbrMetallicRoughness": {"baseColorTexture": {"index": 0}}},
                         {"name": "Leaf", "pbrMetallicRoughness": {"baseColorTexture": {"index": 1}}}],
           "textures": [{"source": 0}, {"source": 1}], "images": images,
           "buffers": [{"byteLength": len(data)}], "bufferViews": views,
           "accessors": [
               {"bufferView": 0, "componentType": 5126, "count": 4, "type": "VEC3",
                "min": [0, 0, 0], "max": [1, 1, 0]},
               {"bufferView": 1, "componentType": 5126, "count": 4, "type": "VEC2"},
               {"bufferView": 2, "componentType": 5123, "count": 6, "type": "SCALAR"}]}
    text = json.dumps(doc, separators=(",", ":")).encode()
    text += b" " * (-len(text) % 4)
    total = 12 + 8 + len(text) + 8 + len(data)
    return (struct.pack("<III", 0x46546C67, 2, total) + struct.pack("<II", len(text), 0x4E4F534A) +
            text + struct.pack("<II", len(data), 0x004E4942) + data)


write("pyramid-y.obj", obj(Y_UP))
write("pyramid-z.obj", obj(Z_UP))
write("pyramid-y.stl", stl(Y_UP))
write("pyramid-y.ply", ply(Y_UP))
write("pyramid.gltf", gltf(Y_UP))
write("pyramid-zup.dae", collada(Z_UP, "Z_UP", 0.01))
write("pyramid-yup.dae", collada(Y_UP, "Y_UP", 1))
# Y up, front +Z, in centimetres (a unit factor of 1), as Y-up programs write.
write("pyramid-yup.fbx", fbx(Y_UP, 1, 2, 1, 1))
# Z up, front -Y, in metres (a unit factor of 100), as Z-up programs write.
write("pyramid-zup.fbx", fbx(Z_UP, 2, 1, -1, 100))
write("pyramid.3ds", three_ds(Z_UP))
# A master scale, which the importer would apply and we do not.
write("pyramid-scaled.3ds", three_ds(Z_UP, 0.5))
write("fan-groups.3ds", three_ds_fan())
write("tree.glb", tree_glb())
write("seam-end.obj", seam_end_obj())
