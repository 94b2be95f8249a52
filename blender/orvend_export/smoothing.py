"""Smoothing-group masks that make the exporter shade a mesh as Blender does.

The exporter smooths a corner by summing the normals of the node's faces that
use the same vertex and share a smoothing bit with the corner's face. Blender
shares a normal among the corners of a fan: the corners around a vertex joined
by smooth edges. So polygons are joined into regions across every fan (corners
of smooth polygons at one vertex with the same split normal), each region gets
one bit, and regions that touch, even at one vertex, get different bits. Where
that cannot hold (a region meeting itself at a vertex in two fans, or more
neighbours than bits) the vertex is split for the fans that must stay apart.
"""

import numpy as np

# Bit 0 alone reads as flat in the scene format, so regions use bits 1 to 31.
_FIRST_BIT = 1
_BIT_MASK = 0xFFFFFFFE


def _ids(columns):
    """Dense ids of equal rows of the given int columns, numbered in the rows' sorted
    order (first column first); also the first row of each id."""
    columns = [np.asarray(c, dtype=np.int64) for c in columns]
    order = np.lexsort(columns[::-1])
    change = np.zeros(len(order), dtype=bool)
    if len(order):
        change[0] = True
        for c in columns:
            sorted_c = c[order]
            change[1:] |= sorted_c[1:] != sorted_c[:-1]
    ids = np.empty(len(order), dtype=np.int64)
    ids[order] = np.cumsum(change) - 1
    return ids, order[change]


def components(count, a, b):
    """Connected components of count items joined by the pairs (a[i], b[i]).

    Returns for each item the smallest item of its component. Roots are hooked
    under smaller roots and paths compressed in whole-array steps, so the number
    of rounds grows with the logarithm of the size, not with the diameter.
    """
    parent = np.arange(count, dtype=np.int64)
    a = np.asarray(a, dtype=np.int64)
    b = np.asarray(b, dtype=np.int64)
    while True:
        pa = parent[a]
        pb = parent[b]
        apart = pa != pb
        if not apart.any():
            return parent
        a = a[apart]
        b = b[apart]
        pa = pa[apart]
        pb = pb[apart]
        np.minimum.at(parent, np.maximum(pa, pb), np.minimum(pa, pb))
        while True:
            grand = parent[parent]
            if np.array_equal(grand, parent):
                break
            parent = grand


def _colour(region_count, pairs):
    """Greedy colouring of regions by bits 1..31; returns (bits, isolated)."""
    neighbours = [[] for _ in range(region_count)]
    for r, s in pairs:
        neighbours[r].append(s)
        neighbours[s].append(r)
    order = sorted(range(region_count), key=lambda r: -len(neighbours[r]))
    bits = [0] * region_count
    isolated = [False] * region_count
    for r in order:
        used = 0
        for s in neighbours[r]:
            if not isolated[s]:
                used |= bits[s]
        free = ~used & _BIT_MASK & 0xFFFFFFFF
        if free:
            bits[r] = free & -free
        else:
            bits[r] = 1 << _FIRST_BIT
            isolated[r] = True
    return bits, isolated


def smoothing_groups(loop_vertex, loop_poly, loop_normal, poly_smooth, vertex_count,
                     poly_bent=None):
    """Masks per polygon and the corners' vertices after the splits needed.

    loop_vertex, loop_poly: int arrays per corner; loop_normal: (n, 3) float32
    split normals, or None when they are the vertex normals; poly_smooth: bool per polygon; poly_bent: bool per polygon
    whose triangles do not all face as the polygon does (those need a bit of their
    own, so that the triangles share a normal as the polygon's corners do).
    Returns (poly_mask as uint32, loop_vertex with split vertices, source vertex
    of each added vertex).
    """
    poly_count = len(poly_smooth)
    loop_vertex = np.asarray(loop_vertex, dtype=np.int64)
    loop_poly = np.asarray(loop_poly, dtype=np.int64)
    poly_mask = np.zeros(poly_count, dtype=np.uint32)
    if poly_bent is None:
        poly_bent = np.zeros(poly_count, dtype=bool)
    smooth_loops = np.nonzero(poly_smooth[loop_poly])[0]

    # Fans: smooth corners at one vertex with the same normal (-0 taken as 0).
    # Most corners carry their vertex's first normal; they take the vertex as
    # their fan, and only the others are sorted.
    fan = np.full(len(loop_vertex), -1, dtype=np.int64)
    fan_count = vertex_count
    region = np.arange(poly_count, dtype=np.int64)
    several_fans = np.zeros(vertex_count, dtype=bool)
    if len(smooth_loops):
        sv = loop_vertex[smooth_loops]
        sp = loop_poly[smooth_loops]
        smooth_fan = sv.copy()
        other = np.zeros(len(sv), dtype=bool)
        if loop_normal is not None:
            normal_bits = (loop_normal[smooth_loops] + np.float32(0)).view(np.int32)
            first_normal = np.zeros((vertex_count, 3), dtype=np.int32)
            first_normal[sv[::-1]] = normal_bits[::-1]
            other = (normal_bits != first_normal[sv]).any(axis=1)
        if other.any():
            ids, _ = _ids([sv[other], normal_bits[other, 0], normal_bits[other, 1],
                           normal_bits[other, 2]])
            smooth_fan[other] = vertex_count + ids
            fan_count = vertex_count + int(ids.max()) + 1
            several_fans[sv[other]] = True
        fan[smooth_loops] = smooth_fan
        representative = np.zeros(fan_count, dtype=np.int64)
        representative[smooth_fan] = sp
        region = components(poly_count, sp, representative[smooth_fan])
    size = np.bincount(region, minlength=poly_count)
    in_region = (poly_smooth & (size[region] > 1)) | poly_bent
    if not in_region.any():
        return poly_mask, loop_vertex, np.zeros(0, dtype=np.int64)

    loops = np.nonzero(in_region[loop_poly])[0]
    lonely = fan[loops] < 0
    fan[loops[lonely]] = fan_count + np.arange(np.count_nonzero(lonely))
    lv = loop_vertex[loops]
    lr = region[loop_poly[loops]]
    lf = fan[loops]
    new_vertex = loop_vertex.copy()
    sources = []
    next_vertex = vertex_count

    # A region that meets itself at a vertex in two fans: the second and later
    # fans get vertices of their own. Only vertices with several fans can.
    at = np.nonzero(several_fans[lv])[0]
    if len(at):
        vr, _ = _ids([lv[at], lr[at]])
        pair, pair_first = _ids([vr, lf[at]])
        pair_vr = vr[pair_first]
        rank = np.arange(len(pair_vr)) - np.searchsorted(pair_vr, pair_vr)
        moved = np.nonzero(rank > 0)[0]
        if len(moved):
            assigned = np.full(len(pair_vr), -1, dtype=np.int64)
            assigned[moved] = np.arange(next_vertex, next_vertex + len(moved))
            sources.append(lv[at][pair_first[moved]])
            next_vertex += len(moved)
            take = assigned[pair] >= 0
            lv = lv.copy()
            lv[at[take]] = assigned[pair][take]
            new_vertex[loops] = lv

    # Regions touching at a vertex must not share a bit. Only vertices where
    # corners of several regions meet can make them touch.
    roots, dense = np.unique(lr, return_inverse=True)
    dense = dense.ravel()
    first_region = np.zeros(next_vertex, dtype=np.int64)
    first_region[lv[::-1]] = dense[::-1]
    meeting = np.zeros(next_vertex, dtype=bool)
    meeting[lv[dense != first_region[lv]]] = True
    at = np.nonzero(meeting[lv])[0]
    pairs = set()
    uv = np.zeros(0, dtype=np.int64)
    starts = shared = uv
    if len(at):
        vd, vd_first = _ids([lv[at], dense[at]])
        uv = lv[at][vd_first]
        ud = dense[at][vd_first]
        starts = np.flatnonzero(np.r_[True, uv[1:] != uv[:-1]])
        ends = np.r_[starts[1:], len(uv)]
        shared = np.nonzero(ends - starts > 1)[0]
        for k in shared:
            group = ud[starts[k]:ends[k]].tolist()
            for i in range(len(group)):
                for j in range(i + 1, len(group)):
                    pairs.add((group[i], group[j]))
    bits, isolated = _colour(len(roots), pairs)
    poly_mask[in_region] = np.asarray(bits, dtype=np.uint32)[
        np.searchsorted(roots, region[in_region])]

    # A region left without a free bit keeps its shared vertices to itself.
    if any(isolated):
        shared_vertex = np.zeros(next_vertex, dtype=bool)
        shared_vertex[uv[starts[shared]]] = True
        iso = np.asarray(isolated)[dense] & shared_vertex[lv]
        if iso.any():
            key, key_first = _ids([lv[iso], dense[iso]])
            fresh = np.arange(next_vertex, next_vertex + len(key_first))
            sources.append(lv[iso][key_first])
            next_vertex += len(key_first)
            lv = lv.copy()
            lv[np.nonzero(iso)[0]] = fresh[key]
            new_vertex[loops] = lv
    if sources:
        source = np.concatenate(sources)
        # A split of a vertex that is itself a split goes back to the original.
        while (source >= vertex_count).any():
            high = source >= vertex_count
            earlier = np.concatenate(sources)
            source[high] = earlier[source[high] - vertex_count]
    else:
        source = np.zeros(0, dtype=np.int64)
    return poly_mask, new_vertex, source
