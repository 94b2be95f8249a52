"""Reads an evaluated Blender mesh into the arrays of a scene mesh.

Everything is read with foreach_get into numpy arrays; no Python loop runs
over vertices, corners or faces.
"""

import numpy as np

from .smoothing import smoothing_groups


def _get(collection, attribute, count, dtype, width=1):
    data = np.empty(count * width, dtype=dtype)
    if count:
        collection.foreach_get(attribute, data)
    return data.reshape(-1, width) if width > 1 else data


def corner_normals(mesh):
    """Blender's split normals, one per corner, as (n, 3) float32; None where they
    are the vertex normals for every smooth face (before 4.1, without auto smooth:
    sharp edges and custom normals count only with it)."""
    count = len(mesh.loops)
    if getattr(mesh, "use_auto_smooth", None) is False:
        return None
    if hasattr(mesh, "corner_normals"):
        # 4.1 and later: normals follow sharp edges and faces by themselves.
        return _get(mesh.corner_normals, "vector", count, np.float32, 3)
    mesh.calc_normals_split()
    return _get(mesh.loops, "normal", count, np.float32, 3)


# Below this the exporter's attributes (matched within 0.01) do not tell the
# triangles' normals apart.
BENT = 1e-4


def polygon_materials(mesh):
    """The material index of each polygon."""
    return _get(mesh.polygons, "material_index", len(mesh.polygons), np.int32)


class MeshArrays:
    """A mesh as scene arrays: positions, triangles, masks, texture data."""

    def __init__(self, mesh):
        mesh.calc_loop_triangles()
        vertex_count = len(mesh.vertices)
        loop_count = len(mesh.loops)
        poly_count = len(mesh.polygons)
        tri_count = len(mesh.loop_triangles)
        positions = _get(mesh.vertices, "co", vertex_count, np.float32, 3)
        loop_vertex = _get(mesh.loops, "vertex_index", loop_count, np.int32)
        loop_total = _get(mesh.polygons, "loop_total", poly_count, np.int32)
        smooth = _get(mesh.polygons, "use_smooth", poly_count, bool)
        loop_poly = np.repeat(np.arange(poly_count, dtype=np.int64), loop_total)
        tri_loops = _get(mesh.loop_triangles, "loops", tri_count, np.int32, 3)
        tri_poly = loop_poly[tri_loops[:, 0]] if tri_count else np.zeros(0, dtype=np.int64)
        self.tri_poly = tri_poly

        # Triangles of a bent polygon face apart; the exporter then shares their
        # normal only where they meet and have a bit in common.
        corner = positions[loop_vertex[tri_loops]] if tri_count else np.zeros((0, 3, 3))
        cross = np.cross(corner[:, 1] - corner[:, 0], corner[:, 2] - corner[:, 0])
        length = np.linalg.norm(cross, axis=1)
        has_area = length > 0  # the exporter drops triangles without area
        tri_normal = cross[has_area] / length[has_area, None]
        poly_normal = _get(mesh.polygons, "normal", poly_count, np.float32, 3)
        bent_tris = np.zeros(tri_count, dtype=bool)
        bent_tris[has_area] = np.abs(tri_normal - poly_normal[tri_poly[has_area]]).max(
            axis=1) > BENT
        bent = np.zeros(poly_count, dtype=bool)
        bent[tri_poly[bent_tris]] = True
        if smooth.any() or bent.any():
            normals = corner_normals(mesh) if smooth.any() else None
            poly_mask, corner_vertex, sources = smoothing_groups(
                loop_vertex, loop_poly, normals, smooth, vertex_count, bent)
        else:
            poly_mask = np.zeros(poly_count, dtype=np.uint32)
            corner_vertex = loop_vertex
            sources = np.zeros(0, dtype=np.int64)
        if len(sources):
            positions = np.concatenate([positions, positions[sources]])
        self.positions = positions
        self.split_vertices = len(sources)
        self.triangles = np.asarray(corner_vertex, dtype=np.int64)[tri_loops]
        self.masks = poly_mask[tri_poly]
        self.tri_loops = tri_loops

        self.texture_vertices = None
        self.texture_faces = None
        uv_layer = mesh.uv_layers.active
        if uv_layer is not None and tri_count:
            uv = _get(uv_layer.data, "uv", loop_count, np.float32, 2) + np.float32(0)
            keys = np.ascontiguousarray(uv).view(np.int64).ravel()
            unique, first, inverse = np.unique(keys, return_index=True, return_inverse=True)
            del unique
            self.texture_vertices = uv[first]
            self.texture_faces = inverse.ravel()[tri_loops]
