// What the browser tests and the viewer benchmark share: the textures and
// models they make, and how they start Chromium.
'use strict';
const fs = require('node:fs');
const path = require('node:path');

// A 64 x 64 checker of red and blue as a 24-bit BMP: the crate's texture.
function checkerBmp() {
    const side = 64;
    const pixels = Buffer.alloc(side * side * 3);
    for (let y = 0; y < side; ++y) {
        for (let x = 0; x < side; ++x) {
            const red = ((x >> 3) + (y >> 3)) % 2 === 0;
            pixels.set(red ? [0, 0, 255] : [255, 0, 0], (y * side + x) * 3);  // BGR
        }
    }
    const header = Buffer.alloc(54);
    header.write('BM', 0);
    header.writeUInt32LE(54 + pixels.length, 2);
    header.writeUInt32LE(54, 10);
    header.writeUInt32LE(40, 14);
    header.writeInt32LE(side, 18);
    header.writeInt32LE(side, 22);
    header.writeUInt16LE(1, 26);
    header.writeUInt16LE(24, 28);
    header.writeUInt32LE(pixels.length, 34);
    return Buffer.concat([header, pixels]);
}

// The largest terrain a model file holds, as scripts/bench-peers.sh makes it:
// 181 x 181 quads, 65,522 triangles, three positions a triangle (welded on
// export) with texture coordinates.
function terrainScene() {
    const side = 181;
    const vertices = [];
    const uvs = [];
    const faces = [];
    const h = (x, y) => Math.fround(1.5 * Math.sin(x * 0.05) * Math.cos(y * 0.04));
    for (let y = 0; y < side; ++y) {
        for (let x = 0; x < side; ++x) {
            for (const tri of [[[x, y], [x + 1, y], [x + 1, y + 1]], [[x, y], [x + 1, y + 1], [x, y + 1]]]) {
                const first = vertices.length;
                for (const [a, b] of tri) {
                    vertices.push([a, b, h(a, b)]);
                    uvs.push([a / side, b / side, 0]);
                }
                faces.push([first, first + 1, first + 2]);
            }
        }
    }
    return {
        format: 'orvend-scene', version: 1,
        root: { name: 'Scene Root', children: [{ name: 'Terrain', object: {
            type: 'mesh', vertices, faces: faces.map((f) => [...f, 2]), textureVertices: uvs,
            textureFaces: faces } }] },
    };
}

// Debian's chromium from PATH (scripts/setup-viewer.sh installs it).
function chromiumOnPath() {
    for (const dir of (process.env.PATH || '').split(path.delimiter)) {
        const candidate = path.join(dir, 'chromium');
        if (dir && fs.existsSync(candidate)) return candidate;
    }
    throw new Error('chromium is not on PATH (scripts/setup-viewer.sh installs it)');
}

// Headless, WebGL in software (SwiftShader), nothing fetched behind the
// page's back; Playwright adds a new empty profile and --no-sandbox.
const chromiumArgs = ['--headless', '--disable-gpu', '--use-angle=swiftshader',
    '--enable-unsafe-swiftshader', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync'];

module.exports = { checkerBmp, terrainScene, chromiumOnPath, chromiumArgs };
