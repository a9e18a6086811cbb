// The web build's smoke program in headless Chromium on a phone: every library starts, the frame it
// draws is on the screen, taps and typing reach it, and the load's bytes and first-frame time are
// measured. Needs build-web/smoke (scripts/test-web.sh builds it; FOURINAROW_WEB_SMOKE_DIR overrides).
import { statSync } from 'node:fs';
import path from 'node:path';

import { CloseBrowser, LaunchBrowser, OpenPage, REPO_ROOT } from './lib/browser.mjs';
import { Group, Test, assert } from './lib/runner.mjs';
import { ServeDirectory } from './lib/static-server.mjs';

const SMOKE_DIR = process.env.FOURINAROW_WEB_SMOKE_DIR ?? path.join(REPO_ROOT, 'build-web/smoke');
const WAIT_MS = 30000;
// The smoke program's canvas, in canvas pixels (smoke.cpp).
const CANVAS = { width: 390, height: 480 };
const STEPS = ['sdl', 'renderer', 'ttf', 'image', 'mixer', 'protobuf'];

function Near(actual, expected, tolerance, what) {
  const off = actual.some((value, i) => Math.abs(value - expected[i]) > tolerance);
  assert.ok(!off, `${what}: expected about [${expected}] but saw [${actual}]`);
}

async function OpenSmoke(context) {
  const page = await OpenPage(context.browser, context.server.url + 'smoke.html');
  const frame = await page.waitForConsoleLine(/^SMOKE frame 1 failures=(\d+)$/, WAIT_MS);
  return { page, frame };
}

Group('smoke page', {
  before: async () => {
    const server = await ServeDirectory(SMOKE_DIR);
    try {
      return { server, browser: await LaunchBrowser() };
    } catch (error) {
      await server.close();
      throw error;
    }
  },
  after: async ({ server, browser }) => {
    await CloseBrowser(browser);
    await server.close();
  },
}, () => {
  Test('every library starts and the first frame shows what it drew', async (context) => {
    const { page, frame } = await OpenSmoke(context);
    try {
      for (const step of STEPS) {
        const line = page.consoleLines.find((l) => l.text.startsWith(`SMOKE ${step} `));
        assert.ok(line, `no line for step ${step}`);
        assert.match(line.text, new RegExp(`^SMOKE ${step} ok`), `step ${step}`);
      }
      assert.equal(frame.match[1], '0', 'failures before the first frame');
      assert.deepEqual(page.pageErrors, []);
      assert.deepEqual(page.failedRequests, []);
      assert.deepEqual(context.server.requests.filter((r) => r.status !== 200), [], 'requests that were not served');

      const image = await page.expectFrame({ minColours: 4 });
      // Canvas pixels of what smoke.cpp draws: the SVG (square 95..315 x 160..360, disc of radius 72
      // around 195, 260), the text in the band 40..80, the cleared background elsewhere.
      Near(image.pixel(195, 260).slice(0, 3), [240, 192, 32], 12, 'the disc of the SVG');
      Near(image.pixel(110, 200).slice(0, 3), [32, 80, 208], 12, 'the square of the SVG');
      const background = image.pixel(5, 470).slice(0, 3);
      Near(background, [20, 30, 60], 25, 'the cleared background');
      let light = 0;
      for (let y = 40; y < 80; ++y) {
        for (let x = 0; x < CANVAS.width; ++x) if (image.pixel(x, y).slice(0, 3).every((c) => c > 200)) ++light;
      }
      assert.ok(light > 300, `the text left only ${light} light pixels in its band`);
    } finally {
      await page.close();
    }
  });

  Test('a tap at canvas pixels reaches the program once, at the same pixels', async (context) => {
    const { page } = await OpenSmoke(context);
    try {
      const start = page.mark();
      const cases = [
        { name: 'canvas at its own size', cssWidth: null, points: [[10, 10], [195, 240], [380, 470]] },
        // The canvas shown at half its size: a tap must be scaled into the drawing buffer's pixels.
        { name: 'canvas shown at half size', cssWidth: '195px', points: [[20, 30], [300, 400]] },
      ];
      for (const { name, cssWidth, points } of cases) {
        await page.page.$eval('canvas', (canvas, width) => {
          canvas.style.width = width ?? '';
          canvas.style.height = width ? 'auto' : '';
        }, cssWidth);
        for (const [x, y] of points) {
          const since = page.mark();
          await page.tap(x, y);
          const tap = await page.waitForConsoleLine(/^SMOKE tap (\d+) (\d+)$/, WAIT_MS, { since });
          const seen = [Number(tap.match[1]), Number(tap.match[2])];
          Near(seen, [x, y], 2, `${name}, tap at ${x},${y}`);
        }
      }
      // A mouse click after the taps: any mouse event a tap caused arrives before it, so it must be
      // the only click the program saw.
      await page.click(60, 70);
      await page.waitForConsoleLine(/^SMOKE click /, WAIT_MS, { since: start });
      const clicks = page.consoleLines.slice(start).filter((l) => l.text.startsWith('SMOKE click '));
      assert.deepEqual(clicks.map((l) => l.text), ['SMOKE click 60 70'], 'taps reached the program as mouse clicks too');
    } finally {
      await page.close();
    }
  });

  Test('typed text arrives as text input, in order', async (context) => {
    const { page } = await OpenSmoke(context);
    try {
      const text = 'Rows4 x!';
      const since = page.mark();
      await page.type(text);
      await page.waitForConsoleLine(/^SMOKE text !$/, WAIT_MS, { since });
      const typed = page.consoleLines.slice(since).map((l) => l.text.match(/^SMOKE text (.*)$/)?.[1]).filter((t) => t !== undefined);
      assert.equal(typed.join(''), text);
    } finally {
      await page.close();
    }
  });

  Test('the load is measured: bytes of each file and the first frame time', async (context) => {
    const { page } = await OpenSmoke(context);
    try {
      const { total, byUrl } = page.bytesTransferred();
      let files = 0;
      for (const name of ['smoke.html', 'smoke.js', 'smoke.wasm', 'smoke.data']) {
        const size = statSync(path.join(SMOKE_DIR, name)).size;
        const bytes = byUrl.get(context.server.url + name);
        // Served uncompressed: the body plus a few hundred bytes of headers.
        assert.ok(bytes >= size && bytes < size + 2048, `${name}: ${bytes} bytes transferred for a ${size}-byte file`);
        files += bytes;
        console.log(`  ${name}: ${size} bytes, ${bytes} transferred`);
      }
      assert.ok(total >= files, `total ${total} below the files' ${files}`);
      const firstFrame = await page.markTime('smoke-first-frame');
      assert.ok(typeof firstFrame === 'number' && firstFrame > 0, `first frame mark: ${firstFrame}`);
      console.log(`  transferred ${total} bytes; first frame ${firstFrame.toFixed(0)} ms after navigation start`);
    } finally {
      await page.close();
    }
  });
});
