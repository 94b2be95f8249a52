#!/usr/bin/env python3
"""Compares an imported file with what orvend made of it.

    real-files-compare.py DUMP.xml SCENE.json INSPECT.json

DUMP.xml is the importer's own dump of the file (`assimp dump FILE DUMP.xml
-tri -sbpt`, Debian's assimp-utils: the steps orvend asks for; six decimals a
number). SCENE.json is `orvend scene FILE`, INSPECT.json is `orvend inspect
OUT.qob --full` of an unwelded QOB export of FILE. Prints one JSON object:

  fileFaces, filePositions   triangles and distinct positions (per node, by
                             value) that faces use, in the file
  scenePositions             host vertices orvend handed over
  exportFaces, exportPositions, batches   from the model file
  sharedPositions, checkedPositions       places (in each node) where the corners that
                             share a normal in the file are exactly those
                             that share one in the export (unit normals
                             within 0.01 a component on both sides, as the
                             exporter matches them, or joined by a chain of
                             such normals)
"""
import json
import math
import sys
import xml.etree.ElementTree as ElementTree

def numbers(element, kind=float):
    return [kind(x) for x in element.text.split()] if element is not None and element.text else []


def file_nodes(path):
    """Per node with triangles, in the walk's order: (distinct positions, corner normals per face)."""
    root = ElementTree.parse(path).getroot()
    scene = root.find("Scene")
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
        if corners:
            out.append((len(places), corners))
        children = node.find("NodeList")
        for child in children if children is not None else []:
            walk(child)

    walk(scene.find("Node"))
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
    nodes = file_nodes(path)
    scene = json.load(open(scene_path))
    inspect = json.load(open(inspect_path))
    meshes = scene_meshes(scene)
    groups = [g for c in inspect.get("chunks", []) for g in c.get("groups", [])]
    result = {
        "fileFaces": sum(len(c) for _, c in nodes),
        "filePositions": sum(n for n, _ in nodes),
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
    at = {}  # (node, place) -> [(file normal, export normal)]: split copies count as one
    offset = 0
    def odd(face, corners):  # the export face winds against the host face
        k = corners.index(face[0])
        return corners[(k + 1) % 3] != face[1]

    for node, ((count, faces), (_, corners)) in enumerate(zip(meshes, nodes)):
        # A two-sided face is there twice, wound both ways: the original winds
        # as the node's single-sided faces do (against the host's order unless
        # the node mirrors).
        keyed = [(face, tuple(sorted(v + offset for v in face))) for face in faces]
        votes = [odd([v + offset for v in face], exported[key][0][0])
                 for face, key in keyed if len(exported.get(key, [])) == 1]
        winding = sum(votes) * 2 >= len(votes)
        for (face, key), normals in zip(keyed, corners):
            found = exported.get(key)
            if not found:
                continue  # dropped (no area) or doubled away
            shifted = [v + offset for v in face]
            pick = next((i for i, c in enumerate(found) if odd(shifted, c[0]) == winding), 0)
            positions, export_normals = found.pop(pick)
            for v, n in zip(face, normals):
                k = positions.index(v + offset)
                at.setdefault((node, tuple(places[v + offset])), []).append((n, export_normals[k]))
        offset += count
    shared = checked = 0
    for position, corners in at.items():
        if any(unit(c[0]) is None for c in corners):
            continue  # the file gives no normal there: nothing to compare
        checked += 1
        ok = (classes([c[0] for c in corners], same_file) ==
              classes([c[1] for c in corners], same_export))
        shared += ok
        if not ok and "--show" in sys.argv:
            print(position, corners, file=sys.stderr)
    result["sharedPositions"] = shared
    result["checkedPositions"] = checked
    print(json.dumps(result))


if __name__ == "__main__":
    main()
