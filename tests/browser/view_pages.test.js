// The pages of `orvend view` in headless Chromium (Debian's, through
// playwright-core from tools/): the examples exported, a textured crate and a
// model of the most faces a file holds, each page loaded from disk. Run by
// scripts/test-viewer.sh, which names orvend and the folder for the
// screenshots:
//
//   ORVEND=build/release/orvend/orvend ORVEND_VIEW_OUT=DIR node --test tests/browser/
'use strict';
const { test, before, after, describe } = require('node:test');
const assert = require('node:assert');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');

const root = path.resolve(__dirname, '../..');
const { chromium } = require(path.join(root, 'tools/node_modules/playwright-core'));
const { checkerBmp, terrainScene, chromiumOnPath, chromiumArgs } = require('./fixtures.js');
const orvend = path.resolve(process.env.ORVEND || path.join(root, 'build/release/orvend/orvend'));
const out = path.resolve(process.env.ORVEND_VIEW_OUT || path.join(root, 'build/release/viewer-tests'));
const background = [0x2e, 0x34, 0x40];

function run(...args) {
    execFileSync(orvend, args, { cwd: out, stdio: ['ignore', 'ignore', 'pipe'] });
}

let browser;
const pages = {};

async function open(name) {
    const page = await browser.newPage({ viewport: { width: 1100, height: 700 } });
    const errors = [];
    page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
    page.on('pageerror', (e) => errors.push(e.message));
    const started = Date.now();
    await page.goto('file://' + path.join(out, name + '.html'));
    const loadMs = await page.evaluate(() => window.orvendView.ready);
    pages[name] = { page, errors, loadMs, wallMs: Date.now() - started };
    return pages[name];
}

async function pixels(page) {
    const { width, height, data } = await page.evaluate(() => window.orvendView.pixelsBase64());
    return { width, height, data: Buffer.from(data, 'base64') };
}

function count(image, predicate) {
    let n = 0;
    for (let i = 0; i < image.data.length; i += 4) {
        if (predicate(image.data[i], image.data[i + 1], image.data[i + 2])) ++n;
    }
    return n;
}

function near(colour, tolerance = 24) {
    return (r, g, b) => Math.abs(r - colour[0]) <= tolerance && Math.abs(g - colour[1]) <= tolerance &&
        Math.abs(b - colour[2]) <= tolerance;
}

function changed(a, b) {
    let n = 0;
    for (let i = 0; i < a.data.length; i += 4) {
        if (a.data[i] !== b.data[i] || a.data[i + 1] !== b.data[i + 1] || a.data[i + 2] !== b.data[i + 2]) ++n;
    }
    return n;
}

async function shot(page, name) {
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    await page.screenshot({ path: path.join(out, name + '.png') });
}

before(async () => {
    fs.mkdirSync(out, { recursive: true });
    const examples = path.join(root, 'examples');
    fs.writeFileSync(path.join(out, 'crate01.bmp'), checkerBmp());
    run('export', path.join(examples, 'crate.json'), 'crate.rob', '--defaults');
    // Voxels of 3 units cut the building's batches.
    run('export', path.join(examples, 'building.json'), 'building.rob', '--catalog',
        path.join(examples, 'building.cxp'), '--weld', '--voxel-size', '3', '--defaults');
    run('export', path.join(examples, 'prop.json'), 'prop.rob', '--defaults');
    run('map', path.join(examples, 'level.json'), 'level.map', '--lists',
        path.join(examples, 'level-lists'), '--defaults');
    fs.writeFileSync(path.join(out, 'terrain.json'), JSON.stringify(terrainScene()));
    run('export', 'terrain.json', 'terrain.rob', '--weld', '--clean-attributes', '--defaults');
    run('view', 'crate.rob', 'crate.html');
    run('view', 'building.rob', 'building.html', '--voxel-size', '3');
    run('view', 'level.map', 'level.html');
    run('view', 'terrain.rob', 'terrain.html');
    run('view', 'prop.rob', 'prop.html');
    browser = await chromium.launch({
        executablePath: chromiumOnPath(),
        headless: true,
        args: chromiumArgs,
    });
    for (const name of ['crate', 'building', 'level', 'terrain', 'prop']) await open(name);
});

after(async () => {
    const times = Object.entries(pages).map(([name, p]) =>
        `${name}: first frame ${p.loadMs.toFixed(0)} ms after navigation, ${p.wallMs} ms to ready`);
    fs.writeFileSync(path.join(out, 'load-times.txt'), times.join('\n') + '\n');
    if (browser) await browser.close();
});

describe('orvend view pages', () => {
    test('every page loads with no console error and draws its model', async () => {
        for (const [name, p] of Object.entries(pages)) {
            assert.deepStrictEqual(p.errors, [], `${name}: console errors`);
            const image = await pixels(p.page);
            const drawn = count(image, (r, g, b) => !near(background, 2)(r, g, b));
            assert.ok(drawn > image.width * image.height * 0.05, `${name}: ${drawn} pixels drawn`);
            await shot(p.page, name);
        }
        assert.strictEqual(await pages.terrain.page.evaluate(() => window.orvendView.faceCount), 65522);
    });

    test('the crate shows its texture where the file was found, and not in vertex colours', async () => {
        const page = pages.crate.page;
        const red = (r, g, b) => r > 150 && g < 90 && b < 90;
        const blue = (r, g, b) => b > 150 && r < 90 && g < 90;
        const textured = await pixels(page);
        assert.ok(count(textured, red) > 500 && count(textured, blue) > 500, 'checker pixels');
        await shot(page, 'crate-materials');
        await page.evaluate(() => window.orvendView.setColourMode('vertex'));
        const plain = await pixels(page);
        assert.ok(count(plain, red) < 50 && count(plain, blue) < 50, 'no checker in vertex colours');
        await page.evaluate(() => window.orvendView.setColourMode('material'));
    });

    test('colour modes give batches, voxels and face sets colours of their own', async () => {
        const page = pages.building.page;
        await page.evaluate(() => window.orvendView.setColourMode('material'));
        const materials = await pixels(page);
        for (const mode of ['batch', 'voxel', 'faceset']) {
            await page.evaluate((m) => window.orvendView.setColourMode(m), mode);
            const image = await pixels(page);
            assert.ok(changed(materials, image) > 1000, `${mode} recolours the faces`);
            await shot(page, `building-${mode}`);
            if (mode === 'voxel') {
                await page.evaluate(() => window.orvendView.setLayer('voxels', true));
                await shot(page, 'building-voxel-grid');
                await page.evaluate(() => window.orvendView.setLayer('voxels', false));
            }
            if (mode === 'faceset') {
                await page.evaluate(() => window.orvendView.setLayer('collision', true));
                await shot(page, 'building-faceset-collision');
                await page.evaluate(() => window.orvendView.setLayer('collision', false));
            }
        }
        // Eight batches: the batch colours tell at least four apart on screen.
        await page.evaluate(() => window.orvendView.setColourMode('batch'));
        const image = await pixels(page);
        const hues = new Set();
        for (let i = 0; i < image.data.length; i += 4) {
            hues.add(`${image.data[i] >> 5},${image.data[i + 1] >> 5},${image.data[i + 2] >> 5}`);
        }
        assert.ok(hues.size >= 5, `${hues.size} colours`);
        await page.evaluate(() => window.orvendView.setColourMode('material'));
    });

    // Each layer, switched on, adds its own colour and changes the picture;
    // switched off, the picture is as before.
    const layers = [
        ['building', 'voxels', near([0xff, 0x88, 0x00], 30)],
        ['building', 'collision', near([0xff, 0x00, 0x00], 30)],
        ['crate', 'twoSided', (r, g, b) => r > 140 && b > 140 && g < 120],
        ['crate', 'normals', near([0x00, 0xff, 0x90], 30)],
        ['terrain', 'normals', near([0x00, 0xff, 0x90], 30)],
        ['level', 'rooms', near([0xff, 0xcc, 0x00], 30)],
        ['level', 'portals', (r, g, b) => g > 140 && b > 160 && r < 120],
        ['level', 'lights', near([0xff, 0xff, 0xff], 10)],
        ['level', 'objects', near([0x7f, 0xff, 0x00], 30)],
    ];
    for (const [name, layer, colour] of layers) {
        test(`the ${layer} layer of ${name} toggles its pixels`, async () => {
            const page = pages[name].page;
            assert.ok(await page.evaluate((l) => window.orvendView.layers().includes(l), layer),
                `${name} has a ${layer} layer`);
            await page.evaluate((l) => window.orvendView.setLayer(l, false), layer);
            const off = await pixels(page);
            await page.evaluate((l) => window.orvendView.setLayer(l, true), layer);
            const on = await pixels(page);
            await shot(page, `${name}-${layer}`);
            assert.ok(changed(off, on) > 30, `${changed(off, on)} pixels change`);
            assert.ok(count(on, colour) > count(off, colour) + 20,
                `${count(off, colour)} -> ${count(on, colour)} pixels of the layer's colour`);
            await page.evaluate((l) => window.orvendView.setLayer(l, false), layer);
            assert.strictEqual(changed(off, await pixels(page)), 0, 'off again gives the first picture');
        });
    }

    test('a level map names its rooms, portals, lights and objects', async () => {
        const page = pages.level.page;
        await page.evaluate(() => ['rooms', 'portals', 'lights', 'objects']
            .forEach((l) => window.orvendView.setLayer(l, true)));
        await shot(page, 'level-portals-names');
        const names = await page.$$eval('.orvend-label', (ls) => ls.map((l) => l.textContent));
        for (const name of ['1', '2', 'p1_2', 'light01', '1_door']) assert.ok(names.includes(name), name);
    });

    test('clicking a face shows its batch, face-table entry and row', async () => {
        for (const name of ['crate', 'building', 'terrain']) {
            const page = pages[name].page;
            await page.evaluate(() => window.orvendView.fit('top'));
            // The highest face that looks up, which nothing covers from above.
            const row = await page.evaluate(() => {
                const v = window.orvendView;
                let best = -1, bestY = -Infinity;
                for (let r = 0; r < v.faceCount; ++r) {
                    const f = v.faceRow(r);
                    if (f[2] < 0) continue;
                    const c = v.faceCorners(r);
                    const y = (c[0][1] + c[1][1] + c[2][1]) / 3;
                    const flat = Math.abs(c[0][1] - c[1][1]) + Math.abs(c[0][1] - c[2][1]) < 1e-3;
                    if (flat && y > bestY + 1e-6) { best = r; bestY = y; }
                }
                return best;
            });
            assert.ok(row >= 0, `${name}: a face to click`);
            const point = await page.evaluate((r) => window.orvendView.faceScreenPoint(r), row);
            await page.mouse.click(point.x, point.y);
            const text = await page.evaluate(() => window.orvendView.pickText());
            const fields = await page.evaluate((r) => window.orvendView.faceRow(r), row);
            assert.match(text, new RegExp(`^row ${row}$`, 'm'), `${name}: ${text}`);
            assert.match(text, new RegExp(`^batch ${fields[2]} .*face ${fields[3]} of the batch$`, 'm'));
            if (fields[4] >= 0) assert.match(text, new RegExp(`^faces\\[${fields[4]}\\] of the face table$`, 'm'));
            await shot(page, `${name}-picked`);
        }
    });
});
