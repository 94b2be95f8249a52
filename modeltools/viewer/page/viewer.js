// The page of `orvend view`: the glTF binary and the structure JSON that
// orvend embedded, drawn with three.js. The faces come as plain triangle
// lists, one primitive per material, each vertex carrying the row of its face
// in the face table (_FACE); every layer is a colour attribute or a second
// geometry built from those rows, so a layer costs one draw call whatever
// the number of faces.
import * as THREE from 'three';
import { OrbitControls } from 'three/examples/jsm/controls/OrbitControls.js';
import css from './viewer.css';

const started = performance.now();

// Colours go to the screen as the files hold them, as `orvend render` draws
// them: no conversion between colour spaces.
THREE.ColorManagement.enabled = false;

// Field order of a face-table row (modeltools/viewer/view_page.h).
const PLACEMENT = 0, GROUP = 1, BATCH = 2, PLACE = 3, ENTRY = 4, FACESET = 5, VOXEL = 6,
    MATERIAL = 7, FLAGS = 8;
const TWO_SIDED = 1;

const COLOURS = {
    background: 0x2e3440,
    voxel: 0xff8800,
    twoSided: 0xff00ff,
    room: 0xffcc00,
    portal: 0x00e0ff,
    object: 0x7fff00,
    pick: 0xffff00,
    normal: 0x00ff90,
    plain: 0xb0b0b0,
};

function readJson(id) {
    const element = document.getElementById(id);
    return element ? JSON.parse(element.textContent) : null;
}

function decodeBase64(text) {
    text = text.replace(/\s+/g, '');
    if (Uint8Array.fromBase64) return Uint8Array.fromBase64(text);
    const binary = atob(text);
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; ++i) bytes[i] = binary.charCodeAt(i);
    return bytes;
}

// The JSON and the binary chunk of a GLB, and typed arrays over its accessors.
function parseGlb(bytes) {
    const data = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    if (bytes.byteLength < 20 || data.getUint32(0, true) !== 0x46546c67) {
        throw new Error('the embedded model is not a glTF binary');
    }
    const jsonLength = data.getUint32(12, true);
    const json = JSON.parse(new TextDecoder().decode(bytes.subarray(20, 20 + jsonLength)));
    const binStart = 20 + jsonLength + 8;
    const binLength = bytes.byteLength > binStart ? data.getUint32(20 + jsonLength, true) : 0;
    const bin = bytes.buffer.slice(bytes.byteOffset + binStart,
        bytes.byteOffset + binStart + binLength);
    const kinds = { 5120: Int8Array, 5121: Uint8Array, 5122: Int16Array, 5123: Uint16Array,
        5124: Int32Array, 5125: Uint32Array, 5126: Float32Array };
    const widths = { SCALAR: 1, VEC2: 2, VEC3: 3, VEC4: 4 };
    const accessor = (index) => {
        const a = json.accessors[index];
        const view = json.bufferViews[a.bufferView];
        const Kind = kinds[a.componentType];
        return new Kind(bin, (view.byteOffset || 0) + (a.byteOffset || 0), a.count * widths[a.type]);
    };
    const view = (index) => {
        const v = json.bufferViews[index];
        return new Uint8Array(bin, v.byteOffset || 0, v.byteLength);
    };
    return { json, accessor, view };
}

// Colours told apart one by one: hues by the golden angle, three lightnesses.
function palette(index) {
    if (index < 0) return new THREE.Color(COLOURS.plain);
    const hue = (index * 0.618033988749895) % 1;
    const light = [0.55, 0.42, 0.68][Math.floor(index / 7) % 3];
    return new THREE.Color().setHSL(hue, 0.75, light);
}

function element(tag, attributes = {}, parent = null) {
    const e = document.createElement(tag);
    for (const [k, v] of Object.entries(attributes)) {
        if (k === 'text') e.textContent = v;
        else e.setAttribute(k, v);
    }
    if (parent) parent.appendChild(e);
    return e;
}

class Viewer {
    constructor(structure, inspect, glb) {
        this.structure = structure;
        this.inspect = inspect;
        this.glb = glb;
        const faceAccessor = glb.json.extras && glb.json.extras.faces;
        this.rows = faceAccessor >= 0 ? glb.accessor(faceAccessor) : new Int32Array(0);
        this.fields = (glb.json.extras && glb.json.extras.faceFields) || 9;
        this.faceCount = this.rows.length / this.fields;
        this.layers = {};
        this.labels = [];
        this.colourMode = 'material';
        this.viewMode = 'shaded';

        this.buildDom();
        this.renderer = new THREE.WebGLRenderer({ antialias: true, preserveDrawingBuffer: true });
        this.renderer.setPixelRatio(window.devicePixelRatio || 1);
        this.renderer.outputColorSpace = THREE.LinearSRGBColorSpace;
        this.renderer.setClearColor(COLOURS.background);
        this.container.appendChild(this.renderer.domElement);
        this.scene = new THREE.Scene();
        // The files are left-handed with Y up: mirrored along Z they show as
        // they do in the game (three.js turns the winding with the mirror).
        this.root = new THREE.Group();
        this.root.scale.set(1, 1, -1);
        this.scene.add(this.root);
        this.camera = new THREE.PerspectiveCamera(45, 1, 0.1, 1000);
        this.scene.add(this.camera);
        this.scene.add(new THREE.AmbientLight(0xffffff, 0.9));
        const headlight = new THREE.DirectionalLight(0xffffff, 2.2);
        headlight.position.set(0.3, 0.6, 1);
        this.camera.add(headlight);
        this.controls = new OrbitControls(this.camera, this.renderer.domElement);
        this.controls.addEventListener('change', () => this.requestFrame());

        this.buildTextures();
        this.buildRendered();
        this.buildCollision();
        this.buildTwoSided();
        this.buildVoxels();
        this.buildNormalLines();
        this.buildMap();
        this.buildPanel();
        this.setColourMode('material');

        window.addEventListener('resize', () => this.resize());
        this.bindPicking();
        this.resize();
        this.fit();
    }

    buildDom() {
        const style = element('style', { text: css }, document.head);
        style.id = 'orvend-style';
        this.container = element('div', { id: 'orvend-view' }, document.body);
        this.labelBox = element('div', { id: 'orvend-labels' }, document.body);
        this.panel = element('div', { id: 'orvend-panel' }, document.body);
    }

    buildTextures() {
        this.textures = new Map();
        const list = (this.glb.json.extras && this.glb.json.extras.textures) || [];
        this.pendingTextures = [];
        for (const t of list) {
            const blob = new Blob([this.glb.view(t.bufferView)], { type: t.mimeType });
            const url = URL.createObjectURL(blob);
            const texture = new THREE.Texture();
            texture.wrapS = texture.wrapT = THREE.RepeatWrapping;
            texture.flipY = false;
            const image = new Image();
            this.pendingTextures.push(new Promise((resolve) => {
                image.onload = () => {
                    texture.image = image;
                    texture.needsUpdate = true;
                    this.requestFrame();
                    resolve();
                };
                image.onerror = () => {
                    this.warn(`texture ${t.name} could not be decoded`);
                    resolve();
                };
            }));
            image.src = url;
            this.textures.set(t.name, texture);
        }
    }

    // The materials of the "materials" colour mode: the diffuse colour, the
    // texture where it was found.
    surfaceMaterial(index) {
        const m = this.structure.materials[index];
        if (!m) return new THREE.MeshLambertMaterial({ color: COLOURS.plain });
        const [r, g, b] = m.diffuse.map((v) => Math.min(Math.max(v, 0), 1));
        const material = new THREE.MeshLambertMaterial({ color: new THREE.Color(r, g, b) });
        const texture = m.texture && this.textures.get(m.texture);
        if (texture) material.map = texture;
        return material;
    }

    buildRendered() {
        this.rendered = [];
        const json = this.glb.json;
        const meshIndex = (json.meshes || []).findIndex((m) => m.name === 'rendered');
        if (meshIndex < 0) return;
        for (const primitive of json.meshes[meshIndex].primitives) {
            const a = primitive.attributes;
            const geometry = new THREE.BufferGeometry();
            geometry.setAttribute('position',
                new THREE.BufferAttribute(this.glb.accessor(a.POSITION), 3));
            geometry.setAttribute('normal', new THREE.BufferAttribute(this.glb.accessor(a.NORMAL), 3));
            geometry.setAttribute('uv', new THREE.BufferAttribute(this.glb.accessor(a.TEXCOORD_0), 2));
            const vertexColours = new THREE.BufferAttribute(this.glb.accessor(a.COLOR_0), 4, true);
            const faces = this.glb.accessor(a._FACE);
            geometry.computeBoundingSphere();
            geometry.computeBoundingBox();
            const material = primitive.material === undefined ? -1 : primitive.material;
            const mesh = new THREE.Mesh(geometry, this.surfaceMaterial(material));
            mesh.name = `material ${material}`;
            const entry = { mesh, geometry, faces, vertexColours, material, colourCache: {},
                surface: mesh.material };
            mesh.userData.entry = entry;
            this.root.add(mesh);
            this.rendered.push(entry);
        }
    }

    // A colour attribute over faces: colourOf(row) per face, the same for its
    // three vertices.
    faceColours(faces, colourOf) {
        const colours = new Uint8Array(faces.length * 3);
        const cache = new Map();
        for (let v = 0; v < faces.length; v += 3) {
            const row = faces[v];
            const key = colourOf(row);
            let c = cache.get(key);
            if (!c) {
                const colour = palette(key);
                c = [colour.r * 255, colour.g * 255, colour.b * 255];
                cache.set(key, c);
            }
            for (let k = 0; k < 3; ++k) colours.set(c, (v + k) * 3);
        }
        return new THREE.BufferAttribute(colours, 3, true);
    }

    field(row, f) { return this.rows[row * this.fields + f]; }

    fileBatch(row) {
        const group = this.structure.groups[this.field(row, GROUP)];
        return group.firstBatch + this.field(row, BATCH);
    }

    // One key per face set across the file: groups number their sets from 0.
    faceSetKey(row) {
        const set = this.field(row, FACESET);
        if (set < 0) return -1;
        let key = set;
        const group = this.field(row, GROUP);
        for (let g = 0; g < group; ++g) key += this.structure.groups[g].faceSets.length;
        return key;
    }

    buildCollision() {
        const json = this.glb.json;
        const meshIndex = (json.meshes || []).findIndex((m) => m.name === 'collision');
        this.collision = null;
        if (meshIndex < 0) return;
        const a = json.meshes[meshIndex].primitives[0].attributes;
        const geometry = new THREE.BufferGeometry();
        geometry.setAttribute('position', new THREE.BufferAttribute(this.glb.accessor(a.POSITION), 3));
        geometry.computeVertexNormals();
        const faces = this.glb.accessor(a._FACE);
        geometry.setAttribute('color', this.faceColours(faces, (row) => this.faceSetKey(row)));
        geometry.computeBoundingSphere();
        geometry.computeBoundingBox();
        // See-through, so that the rendered faces they wrap stay in sight.
        const material = new THREE.MeshLambertMaterial({ vertexColors: true, side: THREE.DoubleSide,
            transparent: true, opacity: 0.55, depthWrite: false, polygonOffset: true,
            polygonOffsetFactor: -1, polygonOffsetUnits: -1 });
        const mesh = new THREE.Mesh(geometry, material);
        // The edges on top, as `orvend render` draws the collision faces.
        const edges = new THREE.LineSegments(new THREE.WireframeGeometry(geometry),
            new THREE.LineBasicMaterial({ color: 0xff0000, depthTest: false, transparent: true }));
        edges.renderOrder = 1;
        const group = new THREE.Group();
        group.add(mesh, edges);
        mesh.userData.entry = { mesh, geometry, faces };
        this.collision = mesh;
        this.addLayer('collision', 'collision-only faces by face set', group, false,
            `${faces.length / 3} faces`);
    }

    buildTwoSided() {
        const positions = [];
        const faces = [];
        for (const entry of this.rendered) {
            const p = entry.geometry.attributes.position.array;
            for (let v = 0; v < entry.faces.length; v += 3) {
                if ((this.field(entry.faces[v], FLAGS) & TWO_SIDED) === 0) continue;
                for (let k = 0; k < 9; ++k) positions.push(p[v * 3 + k]);
                faces.push(entry.faces[v]);
            }
        }
        if (faces.length === 0) return;
        const geometry = new THREE.BufferGeometry();
        geometry.setAttribute('position', new THREE.BufferAttribute(new Float32Array(positions), 3));
        const material = new THREE.MeshBasicMaterial({ color: COLOURS.twoSided, transparent: true,
            opacity: 0.6, side: THREE.DoubleSide, polygonOffset: true, polygonOffsetFactor: -2,
            polygonOffsetUnits: -2, depthWrite: false });
        this.addLayer('twoSided', 'two-sided faces', new THREE.Mesh(geometry, material), false,
            `${faces.length} faces`);
    }

    boxLines(boxes, colour) {
        const points = [];
        for (const corners of boxes) {
            for (let a = 0; a < 8; ++a) {
                for (const bit of [1, 2, 4]) {
                    if ((a & bit) !== 0) continue;
                    points.push(...corners[a], ...corners[a | bit]);
                }
            }
        }
        const geometry = new THREE.BufferGeometry();
        geometry.setAttribute('position', new THREE.BufferAttribute(new Float32Array(points), 3));
        return new THREE.LineSegments(geometry, new THREE.LineBasicMaterial({ color: colour,
            depthTest: false, transparent: true }));
    }

    buildVoxels() {
        const voxels = this.structure.voxels;
        if (voxels.length === 0) return;
        const lines = this.boxLines(voxels.map((v) => v.corners), COLOURS.voxel);
        lines.renderOrder = 2;
        this.addLayer('voxels', `voxel grid (size ${this.structure.voxelSize})`, lines, false,
            `${voxels.length} voxels`);
    }

    // The attribute normals as short lines from each corner, made the first
    // time the layer is shown: a large model opens without them.
    buildNormalLines() {
        if (this.rendered.length === 0) return;
        const lines = new THREE.LineSegments(new THREE.BufferGeometry(),
            new THREE.LineBasicMaterial({ color: COLOURS.normal }));
        lines.frustumCulled = false;
        const build = () => {
            const box = new THREE.Box3();
            for (const entry of this.rendered) box.union(entry.geometry.boundingBox);
            const length = box.getSize(new THREE.Vector3()).length() * 0.03;
            let count = 0;
            for (const entry of this.rendered) count += entry.faces.length;
            const points = new Float32Array(count * 6);
            let at = 0;
            for (const entry of this.rendered) {
                const p = entry.geometry.attributes.position.array;
                const n = entry.geometry.attributes.normal.array;
                for (let v = 0; v < entry.faces.length; ++v) {
                    for (let k = 0; k < 3; ++k) {
                        points[at + k] = p[v * 3 + k];
                        points[at + 3 + k] = p[v * 3 + k] + n[v * 3 + k] * length;
                    }
                    at += 6;
                }
            }
            lines.geometry.setAttribute('position', new THREE.BufferAttribute(points, 3));
        };
        const faces = this.rendered.reduce((n, entry) => n + entry.faces.length / 3, 0);
        this.addLayer('normals', 'attribute normals as lines', lines, false, `${faces} faces`);
        this.layers.normals.build = build;
    }

    marker(position, colour, size) {
        const geometry = new THREE.BufferGeometry();
        geometry.setAttribute('position', new THREE.BufferAttribute(new Float32Array(position), 3));
        return new THREE.Points(geometry, new THREE.PointsMaterial({ color: colour, size,
            sizeAttenuation: false, depthTest: false, transparent: true }));
    }

    buildMap() {
        const map = this.structure.map;
        if (!map) return;
        if (map.rooms.length > 0) {
            const boxes = map.rooms.flatMap((r) => r.boxes);
            const lines = this.boxLines(boxes, COLOURS.room);
            lines.renderOrder = 3;
            this.addLayer('rooms', 'rooms', lines, true, `${map.rooms.length} rooms`);
            for (const room of map.rooms) {
                if (room.boxes.length === 0) continue;
                const c = new THREE.Vector3();
                for (const p of room.boxes[0]) c.add(new THREE.Vector3(...p));
                this.addLabel('rooms', room.name, c.multiplyScalar(1 / 8));
            }
        }
        if (map.portals.length > 0) {
            const fill = [];
            const outline = [];
            for (const portal of map.portals) {
                const p = portal.points;
                for (let k = 1; k + 1 < p.length; ++k) fill.push(...p[0], ...p[k], ...p[k + 1]);
                for (let k = 0; k < p.length; ++k) outline.push(...p[k], ...p[(k + 1) % p.length]);
                if (p.length > 0) {
                    const c = new THREE.Vector3();
                    for (const q of p) c.add(new THREE.Vector3(...q));
                    this.addLabel('portals', portal.name, c.multiplyScalar(1 / p.length));
                }
            }
            const group = new THREE.Group();
            const fillGeometry = new THREE.BufferGeometry();
            fillGeometry.setAttribute('position', new THREE.BufferAttribute(new Float32Array(fill), 3));
            const fillMesh = new THREE.Mesh(fillGeometry, new THREE.MeshBasicMaterial({
                color: COLOURS.portal, transparent: true, opacity: 0.45, side: THREE.DoubleSide,
                depthTest: false, depthWrite: false }));
            fillMesh.renderOrder = 4;
            const lineGeometry = new THREE.BufferGeometry();
            lineGeometry.setAttribute('position',
                new THREE.BufferAttribute(new Float32Array(outline), 3));
            const lines = new THREE.LineSegments(lineGeometry, new THREE.LineBasicMaterial({
                color: COLOURS.portal, depthTest: false, transparent: true }));
            lines.renderOrder = 5;
            group.add(fillMesh, lines);
            this.addLayer('portals', 'portals', group, true, `${map.portals.length} portals`);
        }
        if (map.lights.length > 0) {
            const group = new THREE.Group();
            group.add(this.marker(map.lights.flatMap((l) => l.position), 0xffffff, 13));
            const inner = new THREE.BufferGeometry();
            inner.setAttribute('position',
                new THREE.BufferAttribute(new Float32Array(map.lights.flatMap((l) => l.position)), 3));
            const colours = map.lights.flatMap((l) => l.colour.map((c) => Math.min(Math.max(c, 0), 255) / 255));
            inner.setAttribute('color', new THREE.BufferAttribute(new Float32Array(colours), 3));
            const points = new THREE.Points(inner, new THREE.PointsMaterial({ size: 9,
                sizeAttenuation: false, vertexColors: true, depthTest: false, transparent: true }));
            points.renderOrder = 7;
            group.children[0].renderOrder = 6;
            group.add(points);
            this.addLayer('lights', 'lights', group, true, `${map.lights.length} lights`);
            for (const light of map.lights) {
                this.addLabel('lights', light.name, new THREE.Vector3(...light.position));
            }
        }
        const placed = map.objects.filter((o) => o.position);
        if (placed.length > 0) {
            const points = this.marker(placed.flatMap((o) => o.position), COLOURS.object, 7);
            points.renderOrder = 8;
            this.addLayer('objects', 'objects', points, true, `${map.objects.length} objects`);
            for (const object of placed) {
                this.addLabel('objects', object.name, new THREE.Vector3(...object.position));
            }
        }
    }

    addLabel(layer, text, position) {
        if (this.labels.length >= 2000) return;
        const div = element('div', { class: 'orvend-label', text }, this.labelBox);
        this.labels.push({ layer, div, position });
    }

    addLayer(name, title, object, on, count) {
        object.visible = on;
        this.root.add(object);
        this.layers[name] = { name, title, object, count };
    }

    setLayer(name, on) {
        const layer = this.layers[name];
        if (!layer) return false;
        if (on && layer.build) {
            layer.build();
            layer.build = null;
        }
        layer.object.visible = on;
        if (layer.input) layer.input.checked = on;
        this.requestFrame();
        return true;
    }

    setColourMode(mode) {
        this.colourMode = mode;
        for (const entry of this.rendered) {
            let colours = null;
            if (mode === 'vertex') colours = entry.vertexColours;
            else if (mode === 'batch') colours = this.cached(entry, mode, (r) => this.fileBatch(r));
            else if (mode === 'voxel') colours = this.cached(entry, mode, (r) => this.field(r, VOXEL));
            else if (mode === 'faceset') colours = this.cached(entry, mode, (r) => this.faceSetKey(r));
            if (colours) entry.geometry.setAttribute('color', colours);
            this.applyMaterial(entry);
        }
        const input = this.panel.querySelector(`input[name=colour][value=${mode}]`);
        if (input) input.checked = true;
        this.fillLegend();
        this.requestFrame();
    }

    // What each colour of the batch, voxel and face-set modes stands for.
    fillLegend() {
        if (!this.legend) return;
        this.legend.textContent = '';
        const s = this.structure;
        const entries = [];
        if (this.colourMode === 'batch') {
            s.groups.forEach((g, gi) => g.batches.forEach((b, bi) => {
                const material = s.materials[b.material];
                entries.push([g.firstBatch + bi, `group ${gi} batch ${bi}: ${b.faces} faces, ` +
                    (material ? `material ${b.material} "${material.name}"` : 'no material')]);
            }));
        } else if (this.colourMode === 'voxel') {
            s.voxels.forEach((v, i) => entries.push([i, `voxel ${i}: cell ${v.cell.join(' ')}, ${v.faces} faces`]));
        } else if (this.colourMode === 'faceset') {
            let key = 0;
            s.groups.forEach((g, gi) => g.faceSets.forEach((f, fi) => {
                const flags = f.flagNames.length ? ` (${f.flagNames.join(' ')})` : '';
                entries.push([key++, `group ${gi} face set ${fi} "${f.name}"${flags}: ${f.faces} faces`]);
            }));
        }
        const shown = entries.slice(0, 200);
        for (const [key, text] of shown) {
            const row = element('div', { class: 'orvend-legend-entry' }, this.legend);
            const swatch = element('span', { class: 'orvend-swatch' }, row);
            swatch.style.background = `#${palette(key).getHexString()}`;
            row.append(text);
        }
        if (entries.length > shown.length) {
            element('div', { text: `and ${entries.length - shown.length} more` }, this.legend);
        }
    }

    cached(entry, mode, key) {
        if (!entry.colourCache[mode]) entry.colourCache[mode] = this.faceColours(entry.faces, key);
        return entry.colourCache[mode];
    }

    applyMaterial(entry) {
        if (!this.shared) {
            this.shared = {
                coloured: new THREE.MeshLambertMaterial({ vertexColors: true }),
                normals: new THREE.MeshNormalMaterial(),
            };
        }
        let material = this.colourMode === 'material' ? entry.surface : this.shared.coloured;
        if (this.viewMode === 'normals') material = this.shared.normals;
        for (const m of [entry.surface, this.shared.coloured, this.shared.normals]) {
            m.wireframe = this.viewMode === 'wireframe';
        }
        entry.mesh.material = material;
    }

    setViewMode(mode) {
        this.viewMode = mode;
        for (const entry of this.rendered) this.applyMaterial(entry);
        const input = this.panel.querySelector(`input[name=view][value=${mode}]`);
        if (input) input.checked = true;
        this.requestFrame();
    }

    // --- The panel -------------------------------------------------------------

    buildPanel() {
        const s = this.structure;
        element('h1', { text: s.title }, this.panel);
        element('div', { text: `${s.kind.toUpperCase()} file, ${this.faceCount} faces drawn` },
            this.panel);
        this.errorBox = element('div', { id: 'orvend-error' }, this.panel);

        element('h2', { text: 'View' }, this.panel);
        const buttons = element('div', {}, this.panel);
        const fit = element('button', { id: 'orvend-fit', text: 'Fit' }, buttons);
        fit.onclick = () => this.fit();
        for (const name of ['front', 'top', 'left', 'iso']) {
            const b = element('button', { text: name }, buttons);
            b.onclick = () => this.fit(name);
        }
        this.radios('view', [['shaded', 'shaded'], ['wireframe', 'wireframe'],
            ['normals', 'normals']], this.viewMode, (v) => this.setViewMode(v));

        element('h2', { text: 'Colour' }, this.panel);
        const modes = [['material', 'materials (textures)'], ['vertex', 'vertex colours'],
            ['batch', 'render batches'], ['voxel', 'voxels']];
        if (s.groups.some((g) => g.faceSets.length > 0)) modes.push(['faceset', 'face sets']);
        this.radios('colour', modes, this.colourMode, (v) => this.setColourMode(v));
        this.legend = element('div', { id: 'orvend-legend' }, this.panel);

        element('h2', { text: 'Layers' }, this.panel);
        const layerNames = Object.keys(this.layers);
        if (layerNames.length === 0) element('div', { text: 'none in this file' }, this.panel);
        for (const name of layerNames) {
            const layer = this.layers[name];
            const label = element('label', {}, this.panel);
            const input = element('input', { type: 'checkbox', 'data-layer': name }, label);
            input.checked = layer.object.visible;
            input.onchange = () => this.setLayer(name, input.checked);
            label.append(` ${layer.title} (${layer.count})`);
            layer.input = input;
        }
        if (this.labels.length > 0) {
            const label = element('label', {}, this.panel);
            const input = element('input', { type: 'checkbox', 'data-layer': 'names' }, label);
            input.checked = true;
            this.showNames = true;
            input.onchange = () => { this.showNames = input.checked; this.requestFrame(); };
            label.append(' names');
        }

        element('h2', { text: 'Picked face' }, this.panel);
        this.pickBox = element('div', { id: 'orvend-pick', text: 'Click a face.' }, this.panel);

        element('h2', { text: 'Counts' }, this.panel);
        this.countsTable();
        this.materialsTable();
        if (this.inspect) {
            const details = element('details', {}, this.panel);
            element('summary', { text: 'orvend inspect' }, details);
            element('pre', { text: JSON.stringify(this.inspect, null, 1) }, details);
        }
    }

    radios(name, choices, current, onChange) {
        for (const [value, title] of choices) {
            const label = element('label', {}, this.panel);
            const input = element('input', { type: 'radio', name, value }, label);
            input.checked = value === current;
            input.onchange = () => onChange(value);
            label.append(` ${title}`);
        }
    }

    countsTable() {
        const s = this.structure;
        const table = element('table', { id: 'orvend-counts' }, this.panel);
        const row = (name, value) => {
            const tr = element('tr', {}, table);
            element('td', { text: name }, tr);
            element('td', { class: 'n', text: String(value) }, tr);
        };
        const sum = (f) => s.groups.reduce((n, g) => n + f(g), 0);
        if (this.inspect) {
            row('size', this.inspect.size);
            row('valid', this.inspect.valid);
        }
        row('materialCount', s.materials.length);
        row('groupCount', s.groups.length);
        row('positionCount', sum((g) => g.positions));
        row('batchCount', sum((g) => g.batches.length));
        row('faceCount (batches)', sum((g) => g.batches.reduce((n, b) => n + b.faces, 0)));
        row('pairCount', sum((g) => g.batches.reduce((n, b) => n + b.pairs, 0)));
        if (s.kind !== 'qob') {
            row('collisionVertexCount', sum((g) => g.collisionVertices));
            row('faceCount (face table)', sum((g) => g.faceEntries));
            row('faceSetCount', sum((g) => g.faceSets.length));
        }
        row('voxels with batches', s.voxels.length);
        if (s.map) {
            row('rooms', s.map.rooms.length);
            row('portals', s.map.portals.length);
            row('lights', s.map.lights.length);
            row('objects', s.map.objects.length);
        }
        for (let g = 0; g < s.groups.length && g < 50; ++g) {
            const group = s.groups[g];
            const faces = group.batches.reduce((n, b) => n + b.faces, 0);
            row(`group ${g} "${group.name}"`, `${group.batches.length} batches, ${faces} faces`);
        }
    }

    materialsTable() {
        const s = this.structure;
        if (s.materials.length === 0) return;
        element('h2', { text: 'Materials' }, this.panel);
        const table = element('table', {}, this.panel);
        s.materials.forEach((m, i) => {
            const tr = element('tr', {}, table);
            element('td', { text: `${i} ${m.name}${m.twoSided ? ' (two-sided)' : ''}` }, tr);
            let texture = '';
            if (m.texture) {
                texture = m.texture + (m.textureShown ? '' : m.textureFound ? ' (not drawn)' :
                    ' (not found)');
            }
            element('td', { text: texture }, tr);
        });
    }

    warn(message) {
        this.errorBox.textContent += message + '\n';
    }

    // --- Picking ---------------------------------------------------------------

    bindPicking() {
        const canvas = this.renderer.domElement;
        let down = null;
        canvas.addEventListener('pointerdown', (e) => { down = [e.clientX, e.clientY]; });
        canvas.addEventListener('pointerup', (e) => {
            if (!down || Math.abs(e.clientX - down[0]) + Math.abs(e.clientY - down[1]) > 4) return;
            const rect = canvas.getBoundingClientRect();
            this.pick(e.clientX - rect.left, e.clientY - rect.top);
        });
    }

    // The face under the point (CSS pixels in the canvas), described in the
    // panel; returns its row or -1.
    pick(x, y) {
        const rect = this.renderer.domElement.getBoundingClientRect();
        const ndc = new THREE.Vector2((x / rect.width) * 2 - 1, -(y / rect.height) * 2 + 1);
        const raycaster = new THREE.Raycaster();
        raycaster.setFromCamera(ndc, this.camera);
        const targets = this.rendered.map((e) => e.mesh);
        if (this.collision && this.layers.collision.object.visible) targets.push(this.collision);
        const hits = raycaster.intersectObjects(targets, false);
        if (hits.length === 0) {
            this.pickBox.textContent = 'No face there.';
            this.highlight(null);
            return -1;
        }
        const hit = hits[0];
        const entry = hit.object.userData.entry;
        const row = entry.faces[hit.faceIndex * 3];
        this.pickBox.textContent = this.describe(row);
        this.highlight(hit.object, hit.faceIndex);
        return row;
    }

    describe(row) {
        const s = this.structure;
        const f = (k) => this.field(row, k);
        const group = s.groups[f(GROUP)];
        const lines = [`group ${f(GROUP)} "${group.name}"`];
        if (s.map) lines.push(`placement ${f(PLACEMENT)}`);
        if (f(BATCH) >= 0) {
            const batch = group.batches[f(BATCH)];
            lines.push(`batch ${f(BATCH)} (${batch.faces} faces), face ${f(PLACE)} of the batch`);
            lines.push(`file batch ${group.firstBatch + f(BATCH)}`);
        } else {
            lines.push('collision-only face (no batch)');
        }
        if (f(ENTRY) >= 0) lines.push(`faces[${f(ENTRY)}] of the face table`);
        if (f(FACESET) >= 0) {
            const set = group.faceSets[f(FACESET)];
            const flags = set ? `${set.flags}${set.flagNames.length ? ' ' + set.flagNames.join(' ') : ''}` : '?';
            lines.push(`face set ${f(FACESET)} "${set ? set.name : '?'}", flags ${flags}`);
        }
        if (f(MATERIAL) >= 0) lines.push(`material ${f(MATERIAL)} "${s.materials[f(MATERIAL)].name}"`);
        else if (f(BATCH) >= 0) lines.push('no material');
        if (f(VOXEL) >= 0) lines.push(`voxel ${f(VOXEL)}, cell ${s.voxels[f(VOXEL)].cell.join(' ')}`);
        if (f(FLAGS) & TWO_SIDED) lines.push('two-sided');
        lines.push(`row ${row}`);
        return lines.join('\n');
    }

    highlight(mesh, faceIndex) {
        if (this.picked) {
            this.root.remove(this.picked);
            this.picked.geometry.dispose();
            this.picked = null;
        }
        if (mesh) {
            const p = mesh.geometry.attributes.position.array;
            const geometry = new THREE.BufferGeometry();
            geometry.setAttribute('position',
                new THREE.BufferAttribute(p.slice(faceIndex * 9, faceIndex * 9 + 9), 3));
            this.picked = new THREE.Mesh(geometry, new THREE.MeshBasicMaterial({
                color: COLOURS.pick, side: THREE.DoubleSide, depthTest: false, transparent: true,
                opacity: 0.8 }));
            this.picked.renderOrder = 10;
            this.root.add(this.picked);
        }
        this.requestFrame();
    }

    // The geometry that draws row's face and the face's first vertex there.
    locate(row) {
        const targets = this.rendered.slice();
        if (this.collision) targets.push(this.collision.userData.entry);
        for (const entry of targets) {
            const v = entry.faces.indexOf(row);
            if (v >= 0) return { p: entry.geometry.attributes.position.array, v };
        }
        return null;
    }

    // The three corners of row's face as drawn (the file's coordinates), or null.
    faceCorners(row) {
        const at = this.locate(row);
        if (!at) return null;
        return [0, 1, 2].map((k) => Array.from(at.p.subarray((at.v + k) * 3, (at.v + k) * 3 + 3)));
    }

    // Where row's face centre shows on the canvas, in CSS pixels; for tests
    // and for tools that point at a face.
    faceScreenPoint(row) {
        const corners = this.faceCorners(row);
        if (!corners) return null;
        const c = new THREE.Vector3();
        for (const p of corners) c.add(new THREE.Vector3(...p));
        c.multiplyScalar(1 / 3).applyMatrix4(this.root.matrixWorld).project(this.camera);
        const rect = this.renderer.domElement.getBoundingClientRect();
        return { x: ((c.x + 1) / 2) * rect.width + rect.left, y: ((1 - c.y) / 2) * rect.height + rect.top };
    }

    // --- Camera and frames -----------------------------------------------------

    fit(view) {
        const box = new THREE.Box3();
        this.root.updateMatrixWorld(true);
        for (const entry of this.rendered) box.expandByObject(entry.mesh);
        if (this.collision) box.expandByObject(this.collision);
        for (const layer of Object.values(this.layers)) {
            if (layer.name !== 'collision') box.expandByObject(layer.object);
        }
        if (box.isEmpty()) box.set(new THREE.Vector3(-1, -1, -1), new THREE.Vector3(1, 1, 1));
        const centre = box.getCenter(new THREE.Vector3());
        const radius = Math.max(box.getSize(new THREE.Vector3()).length() / 2, 1e-3);
        const directions = { front: [0, 0, 1], top: [0, 1, 0.0001], left: [-1, 0, 0],
            iso: [1, 0.8, 1.2] };
        let direction;
        if (view) direction = new THREE.Vector3(...directions[view]).normalize();
        else {
            direction = this.camera.position.clone().sub(this.controls.target);
            if (direction.lengthSq() === 0 || !this.fitted) direction.set(...directions.iso);
            direction.normalize();
        }
        this.fitted = true;
        const distance = radius / Math.sin((this.camera.fov * Math.PI) / 360) * 1.05;
        this.camera.near = distance / 1000;
        this.camera.far = distance * 10;
        this.camera.position.copy(centre).addScaledVector(direction, distance);
        this.camera.updateProjectionMatrix();
        this.controls.target.copy(centre);
        this.controls.update();
        this.requestFrame();
    }

    resize() {
        const w = Math.max(this.container.clientWidth, 1);
        const h = Math.max(this.container.clientHeight, 1);
        this.renderer.setSize(w, h, false);
        this.camera.aspect = w / h;
        this.camera.updateProjectionMatrix();
        this.requestFrame();
    }

    requestFrame() {
        if (this.framePending) return;
        this.framePending = true;
        requestAnimationFrame(() => {
            this.framePending = false;
            this.draw();
        });
    }

    draw() {
        this.renderer.render(this.scene, this.camera);
        this.frames = (this.frames || 0) + 1;
        this.placeLabels();
    }

    placeLabels() {
        const w = this.container.clientWidth;
        const h = this.container.clientHeight;
        const p = new THREE.Vector3();
        for (const label of this.labels) {
            const layer = this.layers[label.layer];
            const shown = this.showNames && layer && layer.object.visible;
            if (shown) {
                p.copy(label.position).applyMatrix4(this.root.matrixWorld).project(this.camera);
                const inside = p.z < 1 && p.x > -1 && p.x < 1 && p.y > -1 && p.y < 1;
                label.div.style.display = inside ? '' : 'none';
                if (inside) {
                    label.div.style.left = `${((p.x + 1) / 2) * w}px`;
                    label.div.style.top = `${((1 - p.y) / 2) * h}px`;
                }
            } else {
                label.div.style.display = 'none';
            }
        }
    }

    // The canvas as RGBA rows, top row first, after a fresh frame: for tests.
    pixels() {
        this.draw();
        const gl = this.renderer.getContext();
        const w = gl.drawingBufferWidth, h = gl.drawingBufferHeight;
        const data = new Uint8Array(w * h * 4);
        gl.readPixels(0, 0, w, h, gl.RGBA, gl.UNSIGNED_BYTE, data);
        const flipped = new Uint8Array(data.length);
        for (let y = 0; y < h; ++y) flipped.set(data.subarray((h - 1 - y) * w * 4, (h - y) * w * 4), y * w * 4);
        return { width: w, height: h, data: flipped };
    }
}

function start() {
    const structure = readJson('orvend-structure');
    const inspect = readJson('orvend-inspect');
    const glb = parseGlb(decodeBase64(document.getElementById('orvend-model').textContent));
    const viewer = new Viewer(structure, inspect, glb);
    const api = {
        viewer,
        layers: () => Object.keys(viewer.layers),
        setLayer: (name, on) => viewer.setLayer(name, on),
        setColourMode: (mode) => viewer.setColourMode(mode),
        setViewMode: (mode) => viewer.setViewMode(mode),
        fit: (view) => viewer.fit(view),
        pick: (x, y) => viewer.pick(x, y),
        faceScreenPoint: (row) => viewer.faceScreenPoint(row),
        faceCount: viewer.faceCount,
        faceRow: (row) => Array.from(viewer.rows.subarray(row * viewer.fields, (row + 1) * viewer.fields)),
        faceCorners: (row) => viewer.faceCorners(row),
        pickText: () => viewer.pickBox.textContent,
        pixelsBase64: () => {
            const { width, height, data } = viewer.pixels();
            let binary = '';
            for (let i = 0; i < data.length; i += 0x8000) {
                binary += String.fromCharCode.apply(null, data.subarray(i, i + 0x8000));
            }
            return { width, height, data: btoa(binary) };
        },
        ready: Promise.all(viewer.pendingTextures).then(() => new Promise((resolve) => {
            requestAnimationFrame(() => {
                viewer.draw();
                api.loadMs = performance.now();
                api.scriptMs = performance.now() - started;
                resolve(api.loadMs);
            });
        })),
    };
    window.orvendView = api;
}

try {
    start();
} catch (error) {
    const box = document.createElement('pre');
    box.id = 'orvend-error';
    box.textContent = `orvend view: ${error.message}`;
    document.body.appendChild(box);
    throw error;
}
