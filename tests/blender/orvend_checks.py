"""Helpers of the add-on tests: Blender's side and the exported file's side of a check."""

import json
import math
import subprocess
from collections import defaultdict

import bpy
from mathutils import Vector


def engine(point):
    """A point or normal of Blender's world in the engine frame (the default coordinates)."""
    return (point[1], point[2], -point[0])


def _key(point):
    return tuple(int(round(c * 1000)) for c in point)


def triangle_key(points):
    return tuple(sorted(_key(p) for p in points))


def split_normals(mesh):
    if hasattr(mesh, "corner_normals"):
        return [Vector(n.vector) for n in mesh.corner_normals]
    mesh.calc_normals_split()
    return [Vector(loop.normal) for loop in mesh.loops]


def blender_corners(objects):
    """(position, triangle key, normal) of every triangle corner, in the engine frame."""
    depsgraph = bpy.context.evaluated_depsgraph_get()
    corners = []
    for obj in objects:
        evaluated = obj.evaluated_get(depsgraph)
        mesh = evaluated.to_mesh()
        mesh.calc_loop_triangles()
        normals = split_normals(mesh)
        matrix = evaluated.matrix_world
        normal_matrix = matrix.to_3x3().inverted_safe().transposed()
        for tri in mesh.loop_triangles:
            points = [engine(matrix @ mesh.vertices[v].co) for v in tri.vertices]
            key = triangle_key(points)
            for k, loop in enumerate(tri.loops):
                corners.append((points[k], key, engine((normal_matrix @ normals[loop]).normalized())))
        evaluated.to_mesh_clear()
    return corners


def inspect(orvend, path):
    result = subprocess.run([orvend, "inspect", path, "--full"], stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, check=False)
    if result.returncode != 0:
        raise AssertionError("orvend inspect %s: %s" % (path, result.stderr.decode()))
    return json.loads(result.stdout)


def groups(report):
    """The geometry groups of an inspected model file, each as its QOB part."""
    found = []
    for chunk in report["chunks"]:
        for group in chunk.get("groups", []):
            found.append(group["qob"] if "qob" in group else group)
    return found


def materials(report):
    for chunk in report["chunks"]:
        if "materials" in chunk:
            return chunk["materials"]
    return []


def exported_corners(report):
    corners = []
    for group in groups(report):
        positions = group["positions"]
        for batch in group["batches"]:
            for face, attributes in zip(batch["corners"], batch["attributeIndices"]):
                points = [positions[i] for i in face]
                key = triangle_key(points)
                for k in range(3):
                    corners.append((points[k], key, batch["normals"][attributes[k]]))
    return corners


def face_count(report):
    return sum(batch["faceCount"] for group in groups(report) for batch in group["batches"])


def shared_normals(corners, tolerance=1e-4):
    """At every position, the sets of triangles whose corners there have one normal."""
    by_position = defaultdict(list)
    for point, key, normal in corners:
        by_position[_key(point)].append((key, normal))
    result = {}
    for position, items in by_position.items():
        clusters = []
        for key, normal in items:
            for representative, members in clusters:
                if max(abs(a - b) for a, b in zip(representative, normal)) < tolerance:
                    members.add(key)
                    break
            else:
                clusters.append((normal, {key}))
        result[position] = {frozenset(members) for _, members in clusters}
    return result


_by_position = {}


def exported_by_position(exported):
    """Exported normals by position and triangle, made once for a list of corners."""
    if _by_position.get("of") is not exported:
        table = defaultdict(dict)
        for p, key, n in exported:
            table[_key(p)][key] = n
        _by_position.clear()
        _by_position.update({"of": exported, "table": table})
    return _by_position["table"]


def merged_as_attributes(clusters, position, exported, tolerance=0.01):
    """Blender's sets of triangles sharing a normal at a position, joined where their
    exported normals agree within 0.01: the exporter keeps one vertex attribute for
    corners whose normals (and all else) agree that closely."""
    normal = exported_by_position(exported).get(position, {})
    groups = [set(c) for c in clusters]
    joined = True
    while joined:
        joined = False
        for i in range(len(groups)):
            for j in range(i + 1, len(groups)):
                a = normal.get(next(iter(groups[i])))
                b = normal.get(next(iter(groups[j])))
                if a and b and max(abs(x - y) for x, y in zip(a, b)) < tolerance:
                    groups[i] |= groups.pop(j)
                    joined = True
                    break
            if joined:
                break
    return {frozenset(g) for g in groups}


def angle_errors(blender, exported):
    """Degrees between Blender's and the exported normal of each matched corner."""
    exported_by = {(_key(p), key): n for p, key, n in exported}
    errors = []
    for point, key, normal in blender:
        other = exported_by.get((_key(point), key))
        if other is None:
            errors.append(180.0)
            continue
        dot = sum(a * b for a, b in zip(normal, other))
        length = math.sqrt(sum(b * b for b in other)) or 1.0
        errors.append(math.degrees(math.acos(max(-1.0, min(1.0, dot / length)))))
    return errors
