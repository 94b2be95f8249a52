// The page of `orvend view` for the largest model a file holds (the terrain
// of scripts/bench-peers.sh, 65,522 faces), in headless Chromium with WebGL in
// software: the time from navigation to the first frame, over RUNS loads, and
// the frames a second while the camera turns (each frame read back, so that
// it is drawn; SwiftShader draws on the processor, a GPU far faster), and the
// time of a click's face pick. Run by scripts/bench-viewer.sh.
//
//   node benchmarks/viewer_page.js PAGE.html [RUNS]
'use strict';
const path = require('node:path');

const root = path.resolve(__dirname, '..');
const { chromium } = require(path.join(root, 'tools/node_modules/playwright-core'));
const { chromiumOnPath, chromiumArgs } = require(path.join(root, 'tests/browser/fixtures.js'));

const median = (values) => {
    const sorted = values.slice().sort((a, b) => a - b);
    return sorted[Math.floor(sorted.length / 2)];
};

(async () => {
    const [page, runsText] = process.argv.slice(2);
    const runs = Number(runsText || 9);
    const browser = await chromium.launch({ executablePath: chromiumOnPath(), headless: true,
        args: chromiumArgs });
    const loads = [];
    let turn = null;
    for (let run = 0; run < runs; ++run) {
        const tab = await browser.newPage({ viewport: { width: 1100, height: 700 } });
        await tab.goto('file://' + path.resolve(page));
        loads.push(await tab.evaluate(() => window.orvendView.ready));
        if (run === runs - 1) {
            turn = await tab.evaluate(() => {
                const v = window.orvendView.viewer;
                const gl = v.renderer.getContext();
                const pixel = new Uint8Array(4);
                const axis = v.camera.up.clone().set(0, 1, 0);
                let frames = 0;
                const start = performance.now();
                while (performance.now() - start < 3000) {
                    v.camera.position.sub(v.controls.target).applyAxisAngle(axis, 0.02)
                        .add(v.controls.target);
                    v.camera.lookAt(v.controls.target);
                    v.renderer.render(v.scene, v.camera);
                    gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, pixel);
                    ++frames;
                }
                const seconds = (performance.now() - start) / 1000;
                const rect = v.renderer.domElement.getBoundingClientRect();
                const pickStart = performance.now();
                v.pick(rect.width / 2, rect.height / 2);
                return { fps: frames / seconds, pickMs: performance.now() - pickStart,
                    calls: v.renderer.info.render.calls, faces: window.orvendView.faceCount };
            });
        }
        await tab.close();
    }
    await browser.close();
    console.log(`${path.basename(page)}: ${turn.faces} faces, ${turn.calls} draw calls a frame`);
    console.log(`first frame after navigation: median ${median(loads).toFixed(0)} ms ` +
        `(min ${Math.min(...loads).toFixed(0)}, max ${Math.max(...loads).toFixed(0)}, ${runs} loads)`);
    console.log(`turning, software WebGL: ${turn.fps.toFixed(1)} frames a second; ` +
        `a click's pick: ${turn.pickMs.toFixed(1)} ms`);
})().catch((error) => {
    console.error(error);
    process.exit(1);
});
