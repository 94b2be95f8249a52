#!/usr/bin/env python3
"""Writes the inputs of scripts/bench-peers.sh into a folder, each as a JSON
scene and as OBJ carrying the same mesh:

  terrain    the largest terrain a model file holds: 181 x 181 quads, 65,522
             triangles, unwelded (three positions per triangle), with normals
             and texture coordinates
  textured   the same terrain cut into 8 x 8 tiles, each of its own textured
             material (a multi material in the scene, usemtl in the OBJ)
  nodes      2,000 nodes, each a box of 12 triangles under its own transform

Heights are 32-bit floats and numbers are written in their shortest round-trip
text, so that both files of an input hold the same numbers.

  scripts/bench-scenes.py FOLDER
"""
import math
import struct
import sys

out = sys.argv[1]
SIDE = 181
TILES = 8


def f32(v):
    return struct.unpack('f', struct.pack('f', v))[0]


def text(v):
    v = f32(v)
    for digits in (6, 7, 8, 9):
        s = '%.*g' % (digits, v)
        if f32(float(s)) == v:
            return s
    return repr(v)


def triple(values):
    return '[' + ','.join(text(v) for v in values) + ']'


def height(x, y):
    return f32(1.5 * math.sin(x * 0.05) * math.cos(y * 0.04))


def normal_of(p):
    e1 = [p[1][k] - p[0][k] for k in range(3)]
    e2 = [p[2][k] - p[0][k] for k in range(3)]
    n = [e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]]
    length = math.sqrt(sum(c * c for c in n))
    return tuple(c / length for c in n)


def terrain():
    """Positions, texture coordinates, normals, triangles and a tile per triangle."""
    positions, uvs, normals, triangles, tiles = [], [], [], [], []
    for y in range(SIDE):
        for x in range(SIDE):
            tile = (y * TILES // SIDE) * TILES + x * TILES // SIDE
            for tri in (((x, y), (x + 1, y), (x + 1, y + 1)), ((x, y), (x + 1, y + 1), (x, y + 1))):
                p = [(float(a), float(b), height(a, b)) for a, b in tri]
                n = normal_of(p)
                first = len(positions)
                for (a, b), q in zip(tri, p):
                    positions.append(q)
                    uvs.append((a / SIDE, b / SIDE))
                    normals.append(n)
                triangles.append((first, first + 1, first + 2))
                tiles.append(tile)
    return positions, uvs, normals, triangles, tiles


def write_terrain_json(path, mesh, textured):
    positions, uvs, _, triangles, tiles = mesh
    with open(path, 'w') as f:
        f.write('{"format":"orvend-scene","version":1,')
        if textured:
            f.write('"materials":{\n')
            for t in range(TILES * TILES):
                f.write('"t%d":{"type":"standard","name":"Tile%d","diffuse":[1,1,1],'
                        '"map":{"type":"bitmap","file":"tile%d.bmp"}},\n' % (t, t, t))
            f.write('"ground":{"type":"multi","name":"Ground","subMaterials":[%s]}},\n'
                    % ','.join('"t%d"' % t for t in range(TILES * TILES)))
        f.write('"root":{"name":"Scene Root","children":[\n')
        f.write('{"name":"Terrain",%s"object":{"type":"mesh",\n"vertices":['
                % ('"material":"ground",' if textured else ''))
        f.write(',\n'.join(triple(p) for p in positions))
        f.write('],\n"faces":[')
        if textured:
            f.write(',\n'.join('[%d,%d,%d,2,%d]' % (t + (m,)) for t, m in zip(triangles, tiles)))
        else:
            f.write(',\n'.join('[%d,%d,%d,2]' % t for t in triangles))
        f.write('],\n"textureVertices":[')
        f.write(',\n'.join(triple((u, v, 0.0)) for u, v in uvs))
        f.write('],\n"textureFaces":[')
        f.write(',\n'.join('[%d,%d,%d]' % t for t in triangles))
        f.write(']}}]}}\n')


def write_terrain_obj(path, mesh, textured):
    positions, uvs, normals, triangles, tiles = mesh
    with open(path, 'w') as f:
        if textured:
            f.write('mtllib textured.mtl\n')
        f.write('o Terrain\n')
        f.writelines('v %s %s %s\n' % tuple(text(c) for c in p) for p in positions)
        f.writelines('vt %s %s\n' % (text(u), text(v)) for u, v in uvs)
        f.writelines('vn %s %s %s\n' % tuple(text(c) for c in n) for n in normals)
        current = None
        for tri, tile in zip(triangles, tiles):
            if textured and tile != current:
                f.write('usemtl Tile%d\n' % tile)
                current = tile
            f.write('f %d/%d/%d %d/%d/%d %d/%d/%d\n' % tuple(i + 1 for t in tri for i in (t, t, t)))
    if textured:
        with open(path[:-4] + '.mtl', 'w') as f:
            for t in range(TILES * TILES):
                f.write('newmtl Tile%d\nKd 1 1 1\nmap_Kd tile%d.bmp\n' % (t, t))


BOX_CORNERS = [(x, y, z) for z in (0, 1) for y in (0, 1) for x in (0, 1)]
BOX_FACES = [(0, 2, 3), (0, 3, 1), (4, 5, 7), (4, 7, 6), (0, 1, 5), (0, 5, 4),
             (1, 3, 7), (1, 7, 5), (3, 2, 6), (3, 6, 7), (2, 0, 4), (2, 4, 6)]
NODES = 2000


def node_place(i):
    return (float(i % 50) * 3.0, float(i // 50) * 3.0, 0.0)


def write_nodes_json(path):
    with open(path, 'w') as f:
        f.write('{"format":"orvend-scene","version":1,"root":{"name":"Scene Root","children":[\n')
        items = []
        for i in range(NODES):
            x, y, z = node_place(i)
            items.append(
                '{"name":"Box%d","transform":[[1,0,0],[0,1,0],[0,0,1],%s],'
                '"object":{"type":"mesh","vertices":[%s],"faces":[%s]}}'
                % (i, triple((x, y, z)), ','.join(triple(c) for c in BOX_CORNERS),
                   ','.join('[%d,%d,%d,1]' % t for t in BOX_FACES)))
        f.write(',\n'.join(items))
        f.write(']}}\n')


def write_nodes_obj(path):
    with open(path, 'w') as f:
        for i in range(NODES):
            x, y, z = node_place(i)
            f.write('o Box%d\n' % i)
            f.writelines('v %s %s %s\n' % (text(x + c[0]), text(y + c[1]), text(z + c[2]))
                         for c in BOX_CORNERS)
            f.writelines('f %d %d %d\n' % tuple(i * 8 + k + 1 for k in t) for t in BOX_FACES)


mesh = terrain()
write_terrain_json(out + '/terrain.json', mesh, False)
write_terrain_obj(out + '/terrain.obj', mesh, False)
write_terrain_json(out + '/textured.json', mesh, True)
write_terrain_obj(out + '/textured.obj', mesh, True)
write_nodes_json(out + '/nodes.json')
write_nodes_obj(out + '/nodes.obj')
print('terrain: %d faces, %d positions; nodes: %d boxes' % (len(mesh[3]), len(mesh[0]), NODES))
