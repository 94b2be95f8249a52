"""Tests of the Blender add-on, run inside Blender by scripts/test-blender.sh.

Each test builds a scene in Blender, exports it through the operators and checks
the file through orvend inspect.
"""

import math
import os
import subprocess
import tempfile
import unittest

import bmesh
import bpy

import orvend_checks as checks

ORVEND = os.environ["ORVEND"]


def clear_scene():
    for collection in (bpy.data.objects, bpy.data.meshes, bpy.data.materials, bpy.data.images,
                       bpy.data.lights, bpy.data.cameras):
        for item in list(collection):
            collection.remove(item)


def mesh_objects():
    return [o for o in bpy.context.view_layer.objects if o.type == "MESH"]


def new_material(name, color=(0.8, 0.2, 0.1, 1.0), image=None):
    material = bpy.data.materials.new(name)
    material.use_nodes = True
    shader = material.node_tree.nodes["Principled BSDF"]
    shader.inputs["Base Color"].default_value = color
    if image is not None:
        texture = material.node_tree.nodes.new("ShaderNodeTexImage")
        texture.image = image
        material.node_tree.links.new(texture.outputs["Color"], shader.inputs["Base Color"])
    return material


def mark_sharp(obj, edge_indices):
    mesh = obj.data
    if hasattr(mesh.edges[0], "use_edge_sharp"):
        for index in edge_indices:
            mesh.edges[index].use_edge_sharp = True
    else:
        attribute = mesh.attributes.get("sharp_edge") or mesh.attributes.new(
            "sharp_edge", "BOOLEAN", "EDGE")
        for index in edge_indices:
            attribute.data[index].value = True


def auto_smooth(obj, degrees):
    """Sharp by angle: the mesh setting before 4.1, the modifier-free operator after."""
    mesh = obj.data
    if hasattr(mesh, "use_auto_smooth"):
        mesh.use_auto_smooth = True
        mesh.auto_smooth_angle = degrees * 3.141592653589793 / 180.0
    else:
        bpy.context.view_layer.objects.active = obj
        bpy.ops.object.shade_smooth_by_angle(angle=degrees * 3.141592653589793 / 180.0)


def cube_below_transformed_empty():
    """An empty moved, turned and scaled unevenly, with a subdivided cube below it."""
    bpy.ops.object.empty_add(location=(1, 2, 3), rotation=(0.3, 0.2, 1.1))
    parent = bpy.context.object
    parent.scale = (2, 1, 0.5)
    bpy.ops.mesh.primitive_cube_add(location=(0.5, -1, 0.25))
    child = bpy.context.object
    child.parent = parent
    child.modifiers.new("sub", "SUBSURF").levels = 1
    return parent, child


class ExportTest(unittest.TestCase):
    def setUp(self):
        clear_scene()
        self.folder = tempfile.mkdtemp(prefix="orvend-blender-test-")

    def export(self, name, **options):
        path = os.path.join(self.folder, name)
        result = bpy.ops.export_scene.orvend_model(filepath=path, **options)
        self.assertEqual(result, {"FINISHED"})
        return checks.inspect(ORVEND, path)

    def assert_shading(self, report, objects=None, max_angle=5.0):
        """Corners share a normal in the export exactly where they share one in Blender,
        and the normals lie within max_angle degrees of Blender's on 95% of the corners."""
        blender = checks.blender_corners(objects or mesh_objects())
        exported = checks.exported_corners(report)
        self.assertEqual(len(exported), len(blender))
        expected = checks.shared_normals(blender)
        actual = checks.shared_normals(exported)
        self.assertEqual(set(actual), set(expected), "the positions differ")
        wrong = [p for p in expected
                 if checks.merged_as_attributes(expected[p], p, exported) != actual[p]]
        self.assertEqual(wrong, [], "sharing differs at %d of %d positions"
                         % (len(wrong), len(expected)))
        errors = sorted(checks.angle_errors(blender, exported))
        self.assertLessEqual(errors[int(len(errors) * 0.95) - 1], max_angle)


class ShadingTest(ExportTest):
    def test_scenes_shade_as_in_blender(self):
        cases = {}

        def cube_with_sharp_edges():
            # A cube cut into 4 x 4 quads a side, smooth, with its twelve edges sharp.
            bpy.ops.mesh.primitive_cube_add()
            obj = bpy.context.object
            bpy.ops.object.mode_set(mode="EDIT")
            bpy.ops.mesh.subdivide(number_cuts=3)
            bpy.ops.object.mode_set(mode="OBJECT")
            bpy.ops.object.shade_smooth()
            auto_smooth(obj, 180)
            mesh = obj.data
            outer = [e.index for e in mesh.edges if all(
                sum(abs(abs(c) - 1) < 1e-6 for c in mesh.vertices[v].co) >= 2
                for v in e.vertices)]
            self.assertEqual(len(outer), 48)
            mark_sharp(obj, outer)
        cases["cube with sharp edges"] = cube_with_sharp_edges

        def smooth_sphere():
            bpy.ops.mesh.primitive_uv_sphere_add(segments=24, ring_count=12)
            bpy.ops.object.shade_smooth()
        cases["smooth sphere"] = smooth_sphere

        def flat_ico():
            bpy.ops.mesh.primitive_ico_sphere_add(subdivisions=2)
            bpy.ops.object.shade_flat()
        cases["flat-shaded object"] = flat_ico

        def cylinder_by_angle():
            bpy.ops.mesh.primitive_cylinder_add(vertices=16)
            bpy.ops.object.shade_smooth()
            auto_smooth(bpy.context.object, 30)
        cases["auto smooth angle"] = cylinder_by_angle

        def cylinder_with_seam():
            # The side is one smooth region that meets itself across a sharp seam.
            bpy.ops.mesh.primitive_cylinder_add(vertices=32)
            obj = bpy.context.object
            bpy.ops.object.shade_smooth()
            auto_smooth(obj, 60)
            mesh = obj.data
            seam = [e.index for e in mesh.edges
                    if all(abs(mesh.vertices[v].co.y) < 1e-6 and mesh.vertices[v].co.x > 0
                           for v in e.vertices)]
            self.assertEqual(len(seam), 1)
            mark_sharp(obj, seam)
            return "splits"
        cases["region meeting itself"] = cylinder_with_seam

        def mixed_flat_and_smooth():
            bpy.ops.mesh.primitive_uv_sphere_add(segments=16, ring_count=8)
            obj = bpy.context.object
            bpy.ops.object.shade_smooth()
            for polygon in obj.data.polygons:
                polygon.use_smooth = polygon.center.x < 0.3
            bpy.ops.mesh.primitive_torus_add(location=(3, 0, 0))
            bpy.ops.object.shade_smooth()
            bpy.context.object.scale = (1, -1, 1)  # mirrored: corners keep their order
        cases["flat and smooth faces, mirrored torus"] = mixed_flat_and_smooth

        def crowded_regions():
            # Many regions around one vertex: a fan of smooth faces split by sharp edges,
            # in pairs, so neighbours must get different bits.
            bpy.ops.mesh.primitive_circle_add(vertices=40, fill_type="TRIFAN")
            obj = bpy.context.object
            bpy.ops.object.mode_set(mode="EDIT")
            bm = bmesh.from_edit_mesh(obj.data)
            centre = [v for v in bm.verts if v.co.length < 1e-6][0]
            centre.co.z = 0.5
            bmesh.update_edit_mesh(obj.data)
            bpy.ops.object.mode_set(mode="OBJECT")
            bpy.ops.object.shade_smooth()
            auto_smooth(obj, 180)
            mesh = obj.data
            spokes = [e for e in mesh.edges if any(mesh.vertices[v].co.z > 0.1
                                                   for v in e.vertices)]
            mark_sharp(obj, [e.index for i, e in enumerate(spokes) if i % 2 == 0])
        cases["regions crowding one vertex"] = crowded_regions

        def awkward_topology():
            # An n-gon, a fin on a shared edge (three faces at one edge), a face turned
            # the other way, a loose edge; smooth, by angle.
            import bmesh as bm_module
            mesh = bpy.data.meshes.new("awkward")
            bm = bm_module.new()
            sides = 24
            ring = [bm.verts.new((math.cos(a * 2 * math.pi / sides),
                                  math.sin(a * 2 * math.pi / sides), 0.0)) for a in range(sides)]
            bm.faces.new(ring)
            top = [bm.verts.new((v.co.x, v.co.y, 1.0)) for v in ring]
            for a in range(sides):
                b = (a + 1) % sides
                verts = [ring[a], ring[b], top[b], top[a]]
                bm.faces.new(verts if a != 3 else verts[::-1])
            fin = bm.verts.new((2.0, 0.0, 0.5))
            bm.faces.new([ring[0], top[0], fin])
            loose = bm.verts.new((3, 3, 3))
            bm.edges.new([loose, fin])
            bm.to_mesh(mesh)
            bm.free()
            obj = bpy.data.objects.new("awkward", mesh)
            bpy.context.collection.objects.link(obj)
            for polygon in mesh.polygons:
                polygon.use_smooth = True
            auto_smooth(obj, 50)
        cases["an n-gon, a fin, a turned face"] = awkward_topology

        def rough_terrain(height, angle):
            # Random heights smoothed by angle: regions of every size and shape, many
            # meeting themselves around sharp edges.
            import random
            rng = random.Random(3)
            bpy.ops.mesh.primitive_grid_add(x_subdivisions=40, y_subdivisions=40, size=10)
            obj = bpy.context.object
            for vertex in obj.data.vertices:
                vertex.co.z = rng.random() * height
            bpy.ops.object.shade_smooth()
            auto_smooth(obj, angle)
            return "splits"
        cases["bumpy terrain by angle"] = lambda: rough_terrain(0.05, 4)
        # Rougher: Blender weights polygons by their corner angles, the exporter sums
        # the triangles at a vertex, so on bent quads the normals part further.
        cases["rough terrain by angle"] = lambda: rough_terrain(0.1, 8)
        max_angle = {"rough terrain by angle": 10.0}

        for name, build in cases.items():
            with self.subTest(name):
                clear_scene()
                splits = build() == "splits"
                report = self.export("shading.qob")
                self.assert_shading(report, max_angle=max_angle.get(name, 5.0))
                # Vertices are split only where a region meets itself.
                positions = sum(g["positionCount"] for g in checks.groups(report))
                vertices = sum(len(o.data.vertices) for o in mesh_objects())
                self.assertEqual(positions > vertices, splits)

    def test_masks_avoid_one_and_bit_31_stays_unsigned(self):
        from orvend_export.smoothing import smoothing_groups
        import numpy as np
        # Forty regions of two smooth quads each around one vertex, all touching there:
        # more regions than the 31 bits. No mask is 0 or 1, bit 31 is there, and no two
        # regions that still share a vertex share a bit.
        count = 40
        loop_vertex, loop_poly, normals = [], [], []
        for r in range(count):
            a, b, c, d, e = (1 + 5 * r + k for k in range(5))
            loop_vertex += [0, a, b, c, 0, c, d, e]
            loop_poly += [2 * r] * 4 + [2 * r + 1] * 4
            normals += [[np.cos(r), np.sin(r), 0.5]] * 8
        masks, corner_vertex, sources = smoothing_groups(
            np.array(loop_vertex), np.array(loop_poly), np.array(normals, dtype=np.float32),
            np.ones(2 * count, dtype=bool), 1 + 5 * count)
        self.assertEqual(masks.dtype, np.uint32)
        self.assertTrue((masks != 0).all() and (masks != 1).all())
        self.assertIn(np.uint32(1 << 31), masks)
        self.assertTrue((masks[0::2] == masks[1::2]).all())
        centre = np.array(corner_vertex)[0::4]
        self.assertEqual(list(sources), [0] * len(set(centre[centre != 0].tolist())))
        for i in range(0, 2 * count, 2):
            for j in range(i + 2, 2 * count, 2):
                if centre[i] == centre[j]:
                    self.assertEqual(masks[i] & masks[j], 0)
        self.assertTrue((centre[0::2] == centre[1::2]).all())


class JsonTextTest(unittest.TestCase):
    def test_array_text_gives_back_every_number(self):
        import json
        import numpy as np
        from orvend_export import json_text
        rng = np.random.default_rng(7)
        floats = np.concatenate([
            rng.standard_normal(3000) * 10.0 ** rng.integers(-40, 38, 3000),
            [0.0, -0.0, 1.0, -1.0, 0.1, 9.99999999e8, 1e-45, 3.4028235e38, -1.17549435e-38,
             99999.99, 1e-5, 123456789.0]]).astype(np.float32)
        floats = floats[np.isfinite(floats)]
        floats = floats[: len(floats) // 3 * 3].reshape(-1, 3)
        back = np.array(json.loads(json_text.float_rows(floats)), dtype=np.float32)
        self.assertTrue(np.array_equal(back.view(np.int32), floats.view(np.int32)))
        ints = np.array([[0, 9, 10, 4294967295], [65535, 1, 100, 2]])
        self.assertEqual(json.loads(json_text.int_rows(ints)), ints.tolist())
        self.assertEqual(json_text.int_rows(np.zeros((0, 3))), "[]")
        with self.assertRaises(ValueError):
            json_text.float_rows(np.array([[np.nan, 0, 0]]))


class SceneContentTest(ExportTest):
    def test_hierarchy_with_modifier_in_the_engine_frame(self):
        parent, child = cube_below_transformed_empty()
        child.rotation_euler = (0.1, 0.7, 0.0)
        # A path curve between them has no surface: the cube below it is still reached.
        bpy.ops.curve.primitive_bezier_curve_add()
        path = bpy.context.object
        path.parent = parent
        child.parent = path
        report = self.export("hierarchy.qob")
        self.assertEqual(checks.face_count(report), 6 * 4 * 2)
        self.assertEqual(report["kind"], "qob")
        blender = {checks._key(p) for p, _, _ in checks.blender_corners([child])}
        exported = {checks._key(p) for p, _, _ in checks.exported_corners(report)}
        self.assertEqual(exported, blender)
        self.assert_shading(report)
        # Scene axes leave Blender's coordinates as they are.
        report = self.export("axes.qob", coordinates="SCENE")
        corner = checks.exported_corners(report)[0][0]
        depsgraph = bpy.context.evaluated_depsgraph_get()
        world = [child.evaluated_get(depsgraph).matrix_world @ v.co
                 for v in child.evaluated_get(depsgraph).data.vertices]
        self.assertIn(checks._key(corner), {checks._key(p) for p in world})

    def test_materials_textures_and_packed_images(self):
        texture_folder = tempfile.mkdtemp(prefix="orvend-blender-textures-")
        image = bpy.data.images.new("Wall", 4, 4)
        image.filepath_raw = os.path.join(texture_folder, "Wall01.png")
        image.file_format = "PNG"
        image.save()
        packed = []
        for folder in ("a", "b"):  # two packed images of one file name
            os.makedirs(os.path.join(texture_folder, folder))
            image_file = os.path.join(texture_folder, folder, "Decal.png")
            decal = bpy.data.images.new("Decal", 4, 4)
            decal.filepath_raw = image_file
            decal.file_format = "PNG"
            decal.save()
            decal.pack()
            os.remove(image_file)
            packed.append(decal)
        bpy.ops.mesh.primitive_cube_add()
        cube = bpy.context.object
        cube.data.materials.append(new_material("Brick", image=image))
        cube.data.materials.append(new_material("Paint", color=(0.1, 0.6, 0.3, 1)))
        for polygon in cube.data.polygons:
            polygon.material_index = 1 if polygon.index < 2 else 0
        for index, decal in enumerate(packed):
            bpy.ops.mesh.primitive_plane_add(location=(4 + 3 * index, 0, 0))
            bpy.context.object.data.materials.append(
                new_material("Sticker%d" % index, image=decal))
        report = self.export("materials.qob")
        by_name = {m["header"]["name"]: m for m in checks.materials(report)}
        self.assertEqual(set(by_name), {"Brick", "Paint", "Sticker0", "Sticker1"})
        self.assertEqual(by_name["Brick"]["textureName"], "wall01.png")
        self.assertEqual(by_name["Paint"]["textureName"], "NULL")
        self.assertAlmostEqual(by_name["Paint"]["diffuse"][1], 0.6, places=5)
        self.assertEqual(by_name["Sticker0"]["textureName"], "decal.png")
        self.assertEqual(by_name["Sticker1"]["textureName"], "decal_2.png")
        for name, decal in (("Decal.png", packed[0]), ("Decal_2.png", packed[1])):
            with open(os.path.join(self.folder, name), "rb") as written:
                self.assertEqual(written.read(), bytes(decal.packed_file.data))
        self.assert_shading(report)
        index = {name: i for i, name in enumerate(m["header"]["name"]
                                                  for m in checks.materials(report))}
        faces = {}
        for group in checks.groups(report):
            for batch in group["batches"]:
                faces[batch["material"]] = faces.get(batch["material"], 0) + batch["faceCount"]
        self.assertEqual(faces, {index["Brick"]: 8, index["Paint"]: 4, index["Sticker0"]: 2,
                                 index["Sticker1"]: 2})

    def test_active_uv_map_as_texture_coordinates(self):
        bpy.ops.mesh.primitive_cube_add()
        cube = bpy.context.object
        mesh = cube.data
        other = mesh.uv_layers.new(name="Lightmap")
        for index, loop_uv in enumerate(other.data):
            loop_uv.uv = (0.01 * index, 0.5 + 0.02 * index)
        mesh.uv_layers.active = other
        for name, option, sign in (("invert.qob", "INVERT_Y", (1, -1)),
                                   ("unchanged.qob", "UNCHANGED", (1, 1))):
            report = self.export(name, texture_coordinates=option)
            exported = {}
            for group in checks.groups(report):
                positions = group["positions"]
                for batch in group["batches"]:
                    for face, attributes in zip(batch["corners"], batch["attributeIndices"]):
                        key = checks.triangle_key([positions[i] for i in face])
                        for k in range(3):
                            exported[(checks._key(positions[face[k]]), key)] = \
                                batch["texcoords"][attributes[k]]
            mesh.calc_loop_triangles()
            for tri in mesh.loop_triangles:
                points = [checks.engine(cube.matrix_world @ mesh.vertices[v].co)
                          for v in tri.vertices]
                key = checks.triangle_key(points)
                for k, loop in enumerate(tri.loops):
                    u, v = other.data[loop].uv
                    got = exported[(checks._key(points[k]), key)]
                    self.assertAlmostEqual(got[0], sign[0] * u, places=5)
                    self.assertAlmostEqual(got[1], sign[1] * v, places=5)

    def test_two_sided_materials(self):
        cases = [  # custom property, backface culling, option, two-sided
            (True, True, False, True),
            (False, False, False, False),
            (False, False, True, True),
            (False, True, True, False),
        ]
        for prop, culling, option, expected in cases:
            with self.subTest(prop=prop, culling=culling, option=option):
                clear_scene()
                bpy.ops.mesh.primitive_plane_add()
                material = new_material("Leaf")
                material.use_backface_culling = culling
                if prop:
                    material["orvend_two_sided"] = True
                bpy.context.object.data.materials.append(material)
                report = self.export("leaf.qob", two_sided_from_culling=option)
                self.assertEqual(checks.materials(report)[0]["twoSided"], expected)
                self.assertEqual(checks.face_count(report), 4 if expected else 2)

    def test_keywords_markers_and_selection(self):
        bpy.ops.mesh.primitive_cube_add()
        floor = bpy.context.object
        floor.name = "Floor"
        floor["climbable"] = True
        floor["floorface"] = 1
        bpy.ops.mesh.primitive_cube_add(location=(3, 0, 0))
        bpy.context.object.name = "excludeHelpers"
        bpy.ops.object.empty_add(location=(0, 4, 0))
        house = bpy.context.object
        house.name = "STATIC_house"
        bpy.ops.mesh.primitive_cube_add(location=(0, 4, 0))
        wall = bpy.context.object
        wall.name = "wall"
        wall.parent = house
        wall["notrendered"] = True
        report = self.export("level.rob")
        group = report["chunks"][1]["groups"][0]
        sets = {(s["name"], s["flags"]): s["count"] for s in group["faceSets"]}
        self.assertEqual(sets, {("NONE", 0x11): 12, ("static_house", 0x80): 12})
        self.assert_shading(report, [floor, wall])

        bpy.ops.object.select_all(action="DESELECT")
        wall.select_set(True)
        group = self.export("level.rob", use_selection=True)["chunks"][1]["groups"][0]
        self.assertEqual([(s["flags"], s["count"]) for s in group["faceSets"]], [(0x04, 12)])

    def test_level_map_with_lights_and_empties(self):
        bpy.ops.mesh.primitive_cube_add(size=20)
        room = bpy.context.object
        room.name = "_1"
        bpy.ops.object.empty_add(location=(2, 0, 0))
        marker = bpy.context.object
        marker.name = "fxTorch"
        marker.parent = room
        bpy.ops.object.light_add(type="POINT", location=(0, 0, 5))
        bpy.context.object.name = "light_main"
        bpy.context.object.data.color = (1.0, 0.5, 0.25)
        path = os.path.join(self.folder, "level.map")
        self.assertEqual(bpy.ops.export_scene.orvend_map(filepath=path), {"FINISHED"})
        report = checks.inspect(ORVEND, path)
        self.assertEqual(report["kind"], "map")
        text = str(report)
        self.assertIn("light_main", text)
        self.assertIn("1_fxtorch", text)


class InterchangeTest(ExportTest):
    def test_same_as_fbx_export_through_orvend(self):
        """Blender's FBX exporter plus orvend export gives the same faces, materials and
        positions as the add-on."""
        _, cube = cube_below_transformed_empty()
        cube.data.materials.append(new_material("Brick"))
        cube.data.materials.append(new_material("Paint"))
        cube.data.polygons[0].material_index = 1
        bpy.ops.mesh.primitive_uv_sphere_add(location=(4, 0, 0))
        bpy.ops.object.shade_smooth()
        bpy.context.object.data.materials.append(new_material("Chrome"))
        fbx = os.path.join(self.folder, "scene.fbx")
        bpy.ops.export_scene.fbx(filepath=fbx, axis_forward="Y", axis_up="Z",
                                 apply_scale_options="FBX_SCALE_ALL")
        through_fbx = os.path.join(self.folder, "fbx.qob")
        subprocess.run([ORVEND, "export", fbx, through_fbx, "--defaults", "--quiet"],
                       check=True, cwd=self.folder)
        report = self.export("addon.qob")
        other = checks.inspect(ORVEND, through_fbx)

        def faces(inspected):
            names = [m["header"]["name"] for m in checks.materials(inspected)]
            found = []
            for group in checks.groups(inspected):
                positions = group["positions"]
                for batch in group["batches"]:
                    for face in batch["corners"]:
                        found.append((checks.triangle_key([positions[i] for i in face]),
                                      names[batch["material"]]))
            return sorted(found)
        self.assertEqual(faces(report), faces(other))
        self.assertEqual(len(faces(report)), 6 * 4 * 2 + 32 * 16 * 2 - 64)


class RunTest(ExportTest):
    def test_failed_export_keeps_the_previous_file_and_warns(self):
        bpy.ops.mesh.primitive_cube_add()
        path = os.path.join(self.folder, "keep.qob")
        self.assertEqual(bpy.ops.export_scene.orvend_model(filepath=path), {"FINISHED"})
        with open(path, "rb") as f:
            before = f.read()
        bpy.ops.mesh.primitive_grid_add(x_subdivisions=260, y_subdivisions=260)
        bpy.context.object.name = "Terrain"
        with self.assertRaises(RuntimeError) as raised:
            bpy.ops.export_scene.orvend_model(filepath=path)
        self.assertIn("Terrain", str(raised.exception))
        with open(path, "rb") as f:
            self.assertEqual(f.read(), before)

    def test_output_folder_created_and_options_passed(self):
        bpy.ops.mesh.primitive_cube_add()
        path = os.path.join(self.folder, "new", "deeper", "Crate.QOB")
        self.assertEqual(bpy.ops.export_scene.orvend_model(
            filepath=path, weld=True, weld_distance=0.5), {"FINISHED"})
        self.assertTrue(os.path.isfile(os.path.join(self.folder, "new", "deeper", "crate.qob")))
        self.assertTrue(os.path.isfile(os.path.join(self.folder, "new", "deeper",
                                                    "ExportDebug.txt")))

    def test_missing_orvend_says_how_to_install_it(self):
        preferences = bpy.context.preferences.addons["orvend_export"].preferences
        saved = preferences.orvend_path
        bpy.ops.mesh.primitive_cube_add()
        try:
            preferences.orvend_path = os.path.join(self.folder, "no-such-orvend")
            with self.assertRaisesRegex(RuntimeError, "not an executable file"):
                bpy.ops.export_scene.orvend_model(filepath=os.path.join(self.folder, "a.qob"))
            # An executable file that cannot be run is an error report, not a traceback.
            broken = os.path.join(self.folder, "broken-orvend")
            with open(broken, "wb") as out:
                out.write(b"\x7fELF-not-really")
            os.chmod(broken, 0o755)
            preferences.orvend_path = broken
            with self.assertRaisesRegex(RuntimeError, "cannot run"):
                bpy.ops.export_scene.orvend_model(filepath=os.path.join(self.folder, "a.qob"))
            preferences.orvend_path = ""
            old_path = os.environ.get("PATH", "")
            os.environ["PATH"] = self.folder
            try:
                with self.assertRaisesRegex(RuntimeError, "Preferences > Add-ons"):
                    bpy.ops.export_scene.orvend_model(
                        filepath=os.path.join(self.folder, "a.qob"))
            finally:
                os.environ["PATH"] = old_path
        finally:
            preferences.orvend_path = saved
