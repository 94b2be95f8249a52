#!/usr/bin/env python3
"""Compares an imported file with what orvend made of it.

    real-files-compare.py DUMP.xml SCENE.json INSPECT.json [FILE] [--show]

DUMP.xml is the importer's own dump of the file (`assimp dump FILE DUMP.xml
-tri -sbpt`, Debian's assimp-utils: the steps orvend asks for; six decimals a
number). SCENE.json is `orvend scene FILE`, INSPECT.json is `orvend inspect
OUT.qob --full` of an unwelded QOB export of FILE; FILE is the file itself.
Prints one JSON object:

  fileFaces, filePositions   triangles and distinct positions (per node, by
                             value) that faces use, in the file (none where
                             the importer marks the scene incomplete: its
                             meshes are then stand-ins of its own)
  scenePositions             host vertices orvend handed over
  exportFaces, exportPositions, batches   from the model file
  sharedPositions, checkedPositions       places (in each node) where the corners that
                             share a normal in the file are exactly those
                             that share one in the export (unit normals
                             within 0.01 a component on both sides, as the
                             exporter matches them, or joined by a chain of
                             such normals)
  groupNodes, nodes          nodes judged by the file's smoothing groups, of all

The file's normals are, by format:
  3DS       the file's own smoothing groups (read from FILE): a corner's
            normal is the sum of the unit normals of the faces at its place
            that share a group with its face (its face alone for group 0),
            from the file's vertices, as the host smooths. A node whose faces
            cannot be told among the importer's for certain (no single object
            of its name, no order of the object's faces that is the
            importer's corner by corner) is judged by the importer's normals.
  others    the importer's normals, which those formats store.
--show prints each place that differs to standard error.
"""
import json
import math
import struct
import sys
import xml.etree.ElementTree as ElementTree

def numbers(element, kind=float):
    return [kind(x) for x in element.text.split()] if element is not None and element.text else []


def file_nodes(path):
    """Per node with triangles, in the walk's order: (distinct positions,
    corner normals per face, node name, corner positions per face)."""
    root = ElementTree.parse(path).getroot()
    scene = root.find("Scene")
    if int(scene.get("flags", "0")) & 1:
        return []  # incomplete: the dump's meshes are the importer's stand-ins, not the file's
    meshes = []
    for mesh in scene.find("MeshList") if scene.find("MeshList") is not None else []:
        p = numbers(mesh.find("Positions"))
        n = numbers(mesh.find("Normals"))
        faces = [numbers(face, int) for face in mesh.find("FaceList") or []]
        meshes.append((p, n, faces))
    out = []

    def walk(node):
        places = set()
        corners = []
        where = []
        for m in numbers(node.find("MeshRefs"), int):
            p, n, faces = meshes[m]
            for face in faces:
                if len(face) != 3:
                    continue
                corner = []
                for i in face:
                    places.add((p[3 * i] + 0.0, p[3 * i + 1] + 0.0, p[3 * i + 2] + 0.0))
                    corner.append(tuple(n[3 * i:3 * i + 3]) if n else None)
                corners.append(corner)
                where.append([tuple(p[3 * i:3 * i + 3]) for i in face])
        if corners:
            out.append((len(places), corners, node.get("name"), where))
        children = node.find("NodeList")
        for child in children if children is not None else []:
            walk(child)

    walk(scene.find("Node"))
    return out


def three_ds_objects(path):
    """The triangle meshes of a 3DS file by object name: [(vertices, faces,
    material per face (an index in the file's materials, None without),
    smoothing mask per face)], and the material names; None where a chunk
    does not fit."""
    data = open(path, "rb").read()

    def chunks(start, end):
        while start < end:
            if end - start < 6:
                raise ValueError("cut chunk")
            ident, length = struct.unpack_from("<HI", data, start)
            if length < 6 or length > end - start:
                raise ValueError("chunk past its parent")
            yield ident, start + 6, start + length
            start += length

    def name(start, end):
        stop = data.index(b"\0", start, end)
        return data[start:stop].decode("latin-1"), stop + 1

    materials, objects = [], {}

    def material_index(text):
        return next((m for m, n in enumerate(materials) if n and n.lower() == text.lower()), None)

    def mesh(start, end):
        vertices, faces, assigned, masks = [], [], [], []
        for ident, a, b in chunks(start, end):
            if ident == 0x4110:
                count, = struct.unpack_from("<H", data, a)
                vertices = [struct.unpack_from("<3f", data, a + 2 + 12 * i) for i in range(count)]
            elif ident == 0x4120:
                count, = struct.unpack_from("<H", data, a)
                faces = [struct.unpack_from("<3H", data, a + 2 + 8 * i) for i in range(count)]
                assigned = [None] * count
                masks = [0] * count
                for sub, c, d in chunks(a + 2 + 8 * count, b):
                    if sub == 0x4130:
                        text, at = name(c, d)
                        m = material_index(text)
                        n, = struct.unpack_from("<H", data, at)
                        for f in struct.unpack_from(f"<{n}H", data, at + 2):
                            if f < count:
                                assigned[f] = m
                    elif sub == 0x4150:
                        n = min((d - c) // 4, count)
                        masks[:n] = struct.unpack_from(f"<{n}I", data, c)
        return vertices, faces, assigned, masks

    try:
        for ident, a, b in chunks(0, len(data)):
            if ident != 0x4D4D:
                return None
            for editor, c, d in chunks(a, b):
                if editor != 0x3D3D:
                    continue
                for ident2, e, f in chunks(c, d):
                    if ident2 == 0xAFFF:
                        names = [name(g, h)[0] for sub, g, h in chunks(e, f) if sub == 0xA000]
                        materials.append(names[0] if names else "")
                    elif ident2 == 0x4000:
                        text, at = name(e, f)
                        for sub, g, h in chunks(at, f):
                            if sub == 0x4100:
                                objects.setdefault(text, []).append(mesh(g, h))
    except (ValueError, struct.error):
        return None
    return objects, materials


def three_ds_faces(objects, materials, name, where):
    """The file's faces of a node (in the importer's order) as their
    smoothing masks and the file's own corner positions, or None where the
    file's faces cannot be told among the importer's for certain.
    The importer splits an object by material, each part in file order; the
    faces without a material go to a default, a new material after the
    file's or one whose name holds "default". Whichever order is tried, it
    counts only where every face is the file's face, corner by corner (see
    same_faces), and only where one order fits or all that fit agree."""
    found = objects.get(name, [])
    if len(found) != 1:
        return None
    vertices, faces, assigned, masks = found[0]
    if len(faces) != len(where) or any(max(f) >= len(vertices) for f in faces):
        return None
    defaults = [len(materials)] + [m for m, n in enumerate(materials) if "default" in n.lower()]
    orders = [sorted(range(len(faces)), key=lambda f: (defaults[0] if assigned[f] is None
                                                     else assigned[f]))]
    if None in assigned:
        orders += [sorted(range(len(faces)), key=lambda f, d=d: d if assigned[f] is None
                          else assigned[f]) for d in defaults[1:]]
    fits = {tuple((masks[f], tuple(vertices[v] for v in faces[f])) for f in order)
            for order in orders if same_faces([faces[f] for f in order], vertices, where)}
    return list(fits.pop()) if len(fits) == 1 else None


def same_faces(faces, vertices, where):
    """Whether the file's faces (vertex indices) are the importer's (corner
    positions), corner by corner: one file vertex one place and one place one
    file vertex, the places the file's vertices through one affine map (the
    importer takes the object's own matrix out)."""
    place_of, vertex_of = {}, {}
    for f, w in zip(faces, where):
        for k in range(3):
            v = vertices[f[k]]
            if place_of.setdefault(v, w[k]) != w[k] or vertex_of.setdefault(w[k], v) != v:
                return False
    pairs = list(place_of.items())
    if not pairs:
        return False

    def minus(a, b):
        return [x - y for x, y in zip(a, b)]

    def cross(a, b):
        return [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]]

    def dot(a, b):
        return sum(x * y for x, y in zip(a, b))

    # Four points that span the space: the first, the farthest from it, the
    # farthest from their line, the farthest from their plane.
    origin, image = pairs[0]
    basis = []  # (file direction, importer direction)
    for _ in range(3):
        best, best_size = None, 0.0
        for v, w in pairs:
            d = minus(v, origin)
            size = (math.sqrt(dot(d, d)) if not basis else
                    math.sqrt(dot(cross(basis[0][0], d), cross(basis[0][0], d)))
                    if len(basis) == 1 else abs(dot(cross(basis[0][0], basis[1][0]), d)))
            if size > best_size:
                best, best_size = (d, minus(w, image)), size
        if best is None or best_size <= 1e-9:
            break
        basis.append(best)
    # Directions a flat or thin object does not span: any that complete the
    # basis (no point has a part along them, so what they map to is moot).
    while len(basis) < 3:
        if len(basis) == 2:
            basis.append((cross(basis[0][0], basis[1][0]), cross(basis[0][1], basis[1][1])))
            continue
        along = basis[0][0] if basis else [0.0, 0.0, 0.0]
        axis = min(([1.0, 0.0, 0.0], [0.0, 1.0, 0.0], [0.0, 0.0, 1.0]),
                   key=lambda a: abs(dot(a, along)))
        basis.append((cross(along, axis) if basis else axis, axis))
    # The map: a file direction d = sum c_i b_i goes to sum c_i image_i.
    b0, b1, b2 = (b[0] for b in basis)
    volume = dot(cross(b0, b1), b2)
    if abs(volume) <= 1e-18:
        return False
    extent = max(abs(x) for _, w in pairs for x in w) or 1.0
    tolerance = max(1e-5, 1e-4 * extent)
    for v, w in pairs:
        d = minus(v, origin)
        c = [dot(cross(b1, b2), d) / volume, dot(cross(b2, b0), d) / volume,
             dot(cross(b0, b1), d) / volume]
        mapped = [image[i] + sum(c[j] * basis[j][1][i] for j in range(3)) for i in range(3)]
        if max(abs(x - y) for x, y in zip(mapped, w)) > tolerance:
            return False
    return True


def group_normals(file_faces, faces):
    """The normals the file's smoothing groups give the corners of faces at
    one place, by the host's rule: the corner of face f sums the unit normals
    of f and of the faces there that share a group with it (mask 0: f alone).
    Face normals are taken from the file's own vertices, in the scene's
    frame (the importer's are in each object's, which may be stretched)."""
    def face_normal(w):
        u = [w[1][i] - w[0][i] for i in range(3)]
        v = [w[2][i] - w[0][i] for i in range(3)]
        return unit((u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2],
                     u[0] * v[1] - u[1] * v[0])) or (0.0, 0.0, 0.0)

    own = [face_normal(file_faces[f][1]) for f in faces]
    out = []
    for f, n in zip(faces, own):
        total = list(n)
        for g, m in zip(faces, own):
            if g != f and file_faces[f][0] & file_faces[g][0]:
                total = [a + b for a, b in zip(total, m)]
        out.append(unit(total))
    return out


def scene_meshes(scene):
    """Per node with a mesh, in the walk's order: (vertex count, faces)."""
    out = []
    stack = [scene["root"]]
    while stack:
        node = stack.pop()
        obj = node.get("object")
        if obj and obj.get("type") == "mesh" and obj.get("faces"):
            out.append((len(obj["vertices"]), [f[:3] for f in obj["faces"]]))
        stack.extend(reversed(node.get("children", [])))
    return out


def unit(n):
    if n is None:
        return None
    length = math.sqrt(sum(x * x for x in n))
    return tuple(x / length for x in n) if length > 0 else None


def same_file(a, b):
    a, b = unit(a), unit(b)
    return a is not None and b is not None and same_export(a, b)


def same_export(a, b):
    return all(abs(x - y) < 0.01 for x, y in zip(a, b))


def classes(normals, same):
    """The corners joined by chains of normals, each the same as the next: a
    class number per corner, numbered in the order of the classes' first
    corners. Within 0.01 is not transitive (a ~ b and b ~ c, yet a and c
    0.015 apart); two corners share a normal when such a chain joins them."""
    link = list(range(len(normals)))

    def find(i):
        while link[i] != i:
            i = link[i]
        return i

    for i in range(len(normals)):
        for j in range(i):
            if same(normals[i], normals[j]):
                a, b = find(i), find(j)
                link[max(a, b)] = min(a, b)
    number = {}
    return [number.setdefault(find(i), len(number)) for i in range(len(normals))]


def main():
    path, scene_path, inspect_path = sys.argv[1:4]
    model = next((a for a in sys.argv[4:] if not a.startswith("--")), None)
    nodes = file_nodes(path)
    scene = json.load(open(scene_path))
    inspect = json.load(open(inspect_path))
    meshes = scene_meshes(scene)
    groups = [g for c in inspect.get("chunks", []) for g in c.get("groups", [])]
    result = {
        "fileFaces": sum(len(n[1]) for n in nodes),
        "filePositions": sum(n[0] for n in nodes),
        "scenePositions": sum(n for n, _ in meshes),
        "exportFaces": sum(b["faceCount"] for g in groups for b in g.get("batches", [])),
        "exportPositions": sum(g.get("positionCount", 0) for g in groups),
        "batches": sum(g.get("batchCount", 0) for g in groups),
    }
    # Export corners by face: sorted position triple -> [(positions, normals)].
    exported = {}
    for g in groups[:1]:
        for b in g.get("batches", []):
            normals = b["normals"]
            for corners, attributes in zip(b["corners"], b["attributeIndices"]):
                exported.setdefault(tuple(sorted(corners)), []).append(
                    (corners, [normals[a] for a in attributes]))
    if len(groups) != 1 or len(meshes) != len(nodes) or any(
            len(m[1]) != len(n[1]) for m, n in zip(meshes, nodes)):
        result["note"] = "the file's and the scene's meshes do not line up: no normal check"
        print(json.dumps(result))
        return
    places = groups[0].get("positions", [])
    # A 3DS file's nodes are judged by its own smoothing groups where its faces
    # are told for certain, the others by the importer's normals.
    three_ds = None
    if model and model.lower().endswith(".3ds"):
        three_ds = three_ds_objects(model)
    node_groups = [three_ds_faces(*three_ds, n[2], n[3]) if three_ds else None for n in nodes]
    result["groupNodes"] = sum(g is not None for g in node_groups)
    result["nodes"] = len(nodes)
    at = {}  # (node, place) -> [(face, file normal, export normal)]: split copies count as one
    offset = 0
    def odd(face, corners):  # the export face winds against the host face
        k = corners.index(face[0])
        return corners[(k + 1) % 3] != face[1]

    for node, ((count, faces), (_, corners, _, _)) in enumerate(zip(meshes, nodes)):
        # A two-sided face is there twice, wound both ways: the original winds
        # as the node's single-sided faces do (against the host's order unless
        # the node mirrors).
        keyed = [(face, tuple(sorted(v + offset for v in face))) for face in faces]
        votes = [odd([v + offset for v in face], exported[key][0][0])
                 for face, key in keyed if len(exported.get(key, [])) == 1]
        winding = sum(votes) * 2 >= len(votes)
        for index, ((face, key), normals) in enumerate(zip(keyed, corners)):
            found = exported.get(key)
            if not found:
                continue  # dropped (no area) or doubled away
            shifted = [v + offset for v in face]
            pick = next((i for i, c in enumerate(found) if odd(shifted, c[0]) == winding), 0)
            positions, export_normals = found.pop(pick)
            for v, n in zip(face, normals):
                k = positions.index(v + offset)
                at.setdefault((node, tuple(places[v + offset])), []).append(
                    (index, n, export_normals[k]))
        offset += count
    shared = checked = 0
    for (node, place), found in at.items():
        corners = found
        if node_groups[node] is not None:
            reference = group_normals(node_groups[node], [f for f, _, _ in found])
            corners = [(face, r, e) for (face, _, e), r in zip(found, reference)]
        if any(unit(c[1]) is None for c in corners):
            continue  # the file gives no normal there: nothing to compare
        checked += 1
        ok = (classes([c[1] for c in corners], same_file) ==
              classes([c[2] for c in corners], same_export))
        shared += ok
        if not ok and "--show" in sys.argv:
            print(node, place, [c[1:] for c in corners], file=sys.stderr)
    result["sharedPositions"] = shared
    result["checkedPositions"] = checked
    print(json.dumps(result))


if __name__ == "__main__":
    main()
