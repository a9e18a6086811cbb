// The browser test library itself, on small pages written for each case: pages open as a phone; the
// frame check fails on a canvas nobody drew on and reads the colours that were drawn; console waits see
// earlier lines, honour `since`, time out with the last lines and give up when the page goes away; the
// static server keeps to its root; a browser ends with its test; the runner counts every way a test
// can fail in its exit code.
import { execFile } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { request } from 'node:http';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { CloseBrowser, LaunchBrowser, OpenPage, PHONE, WithBrowser } from './lib/browser.mjs';
import { Group, Test, assert } from './lib/runner.mjs';
import { ServeDirectory } from './lib/static-server.mjs';

const PAGES = {
  'blank.html': '<canvas width="100" height="80"></canvas>',
  'cleared.html': `<canvas width="100" height="80"></canvas><script>
    const g = document.querySelector('canvas').getContext('2d');
    g.fillStyle = 'rgb(40, 50, 60)'; g.fillRect(0, 0, 100, 80);</script>`,
  // Three known colours at known places; filled in a later task so a screenshot may race the drawing.
  'drawn.html': `<style>body { margin: 0 } canvas { margin: 30px 0 0 10px; width: 200px }</style>
    <canvas width="100" height="80"></canvas><script>
    setTimeout(() => {
      const g = document.querySelector('canvas').getContext('2d');
      g.fillStyle = 'rgb(40, 50, 60)'; g.fillRect(0, 0, 100, 80);
      g.fillStyle = 'rgb(10, 200, 30)'; g.fillRect(10, 10, 30, 20);
      g.fillStyle = 'rgb(250, 20, 120)'; g.fillRect(60, 50, 30, 20);
      console.log('drawn');
    }, 50);</script>`,
  'console.html': `<script>console.log('one'); console.log('two');
    setTimeout(() => console.log('three'), 100);</script>`,
  'phone.html': `<meta name="viewport" content="width=device-width, initial-scale=1"><script>
    console.log('VIEW ' + JSON.stringify({ width: innerWidth, height: innerHeight, ratio: devicePixelRatio,
      touchPoints: navigator.maxTouchPoints, coarse: matchMedia('(pointer: coarse)').matches,
      touchEvents: 'ontouchstart' in window }));</script>`,
  'index.html': 'index',
  'tiny.wasm': '\0asm\x01\0\0\0',
};

function Get(port, pathname, method = 'GET') {
  return new Promise((resolve, reject) => {
    const req = request({ host: '127.0.0.1', port, path: pathname, method }, (res) => {
      let body = '';
      res.on('data', (chunk) => { body += chunk; });
      res.on('end', () => resolve({ status: res.statusCode, type: res.headers['content-type'], body }));
    });
    req.on('error', reject);
    req.end();
  });
}

Group('browser test library', {
  before: async () => {
    const root = mkdtempSync(path.join(tmpdir(), 'web-harness-'));
    const site = path.join(root, 'site');
    writeFileSync(path.join(root, 'outside.txt'), 'secret');
    mkdirSync(site);
    for (const [name, body] of Object.entries(PAGES)) writeFileSync(path.join(site, name), body);
    const server = await ServeDirectory(site);
    let browser = null;
    try {
      browser = await LaunchBrowser();
    } catch (error) {
      await server.close();
      rmSync(root, { recursive: true, force: true });
      throw error;
    }
    return { root, server, browser };
  },
  after: async ({ root, server, browser }) => {
    await CloseBrowser(browser);
    await server.close();
    rmSync(root, { recursive: true, force: true });
  },
}, () => {
  Test('a page opens as a phone: its size, pixel ratio and touch as the page itself sees them', async ({ browser, server }) => {
    const page = await OpenPage(browser, server.url + 'phone.html');
    try {
      const line = await page.waitForConsoleLine(/^VIEW /, 10000);
      const view = JSON.parse(line.text.slice('VIEW '.length));
      assert.equal(view.width, PHONE.width);
      assert.equal(view.height, PHONE.height);
      assert.equal(view.ratio, PHONE.deviceScaleFactor);
      assert.ok(view.touchPoints > 0 && view.touchEvents && view.coarse, `no touch screen: ${line.text}`);
    } finally {
      await page.close();
    }
  });

  Test('the frame check refuses a canvas that shows no frame', async ({ browser, server }) => {
    for (const name of ['blank.html', 'cleared.html']) {
      const page = await OpenPage(browser, server.url + name);
      try {
        await assert.rejects(page.expectFrame(), /the canvas shows no frame: 1 colour/, name);
      } finally {
        await page.close();
      }
    }
  });

  Test('the frame check reads the drawn colours at canvas pixels of a scaled, offset canvas', async ({ browser, server }) => {
    const page = await OpenPage(browser, server.url + 'drawn.html');
    try {
      await page.waitForConsoleLine(/^drawn$/, 10000);
      const image = await page.expectFrame({ minColours: 3 });
      // 100 x 80 canvas pixels shown as 200 x 160 CSS pixels at three device pixels each.
      assert.equal(image.scale, 6);
      const cases = [
        [[20, 15], [10, 200, 30]],
        [[75, 60], [250, 20, 120]],
        [[50, 40], [40, 50, 60]],
        [[99, 79], [40, 50, 60]],
        [[0, 0], [40, 50, 60]],
      ];
      for (const [[x, y], colour] of cases) {
        assert.deepEqual(image.pixel(x, y).slice(0, 3), colour, `canvas pixel ${x},${y}`);
      }
      assert.deepEqual(await page.pagePoint(50, 40), { x: 10 + 100, y: 30 + 80 });
    } finally {
      await page.close();
    }
  });

  Test('console waits see earlier lines, honour since, and time out with the last lines', async ({ browser, server }) => {
    const page = await OpenPage(browser, server.url + 'console.html');
    try {
      const one = await page.waitForConsoleLine(/^one$/, 10000);
      assert.equal(one.index, 0);
      const three = await page.waitForConsoleLine(/^three$/, 10000);
      assert.equal(three.index, 2);
      await assert.rejects(page.waitForConsoleLine(/^one$/, 200, { since: 1 }), (error) => {
        assert.match(error.message, /no console line matched \/\^one\$\/ within 200 ms/);
        assert.match(error.message, /^  two$/m);
        return true;
      });
    } finally {
      await page.close();
    }
  });

  Test('a wait gives up at once when the page goes away', async ({ browser, server }) => {
    const page = await OpenPage(browser, server.url + 'console.html');
    const waiting = page.waitForConsoleLine(/^never$/, 60000);
    const started = Date.now();
    await page.page.close();
    await assert.rejects(waiting, /closed/);
    assert.ok(Date.now() - started < 30000, 'the wait ran into its own time-out');
    await page.close();
  });

  Test('the static server serves its root and nothing outside it', async ({ server }) => {
    const cases = [
      { path: '/', status: 200, body: 'index' },
      { path: '/tiny.wasm', status: 200, type: 'application/wasm' },
      { path: '/console.html', status: 200, type: 'text/html; charset=utf-8' },
      { path: '/missing.js', status: 404 },
      // The URL parser folds an encoded ".." segment away: this asks for /outside.txt in the root.
      { path: '/%2e%2e/outside.txt', status: 404 },
      { path: '/..%2foutside.txt', status: 403 },
      { path: '/%E0%A4%A', status: 400 },
      { path: '/console.html', method: 'POST', status: 405 },
    ];
    for (const c of cases) {
      const reply = await Get(server.port, c.path, c.method);
      const what = `${c.method ?? 'GET'} ${c.path}`;
      assert.equal(reply.status, c.status, what);
      if (c.type) assert.equal(reply.type, c.type, what);
      if (c.body) assert.equal(reply.body, c.body, what);
      assert.ok(!reply.body.includes('secret'), `${what} leaked a file outside the root`);
    }
  });
});

Test('the runner counts every failure in its summary and exit code', async () => {
  const here = path.dirname(fileURLToPath(import.meta.url));
  const run = (args) =>
    new Promise((resolve) => {
      execFile(process.execPath, [path.join(here, 'run.mjs'), ...args], { timeout: 60000 }, (error, stdout) => {
        resolve({ code: error ? error.code : 0, stdout });
      });
    });
  const fixture = path.join(here, 'fixtures/runner-outcomes.mjs');
  const cases = [
    // "passes" passes; "throws", "hangs", the stray rejection and both tests of the broken group fail.
    { args: [fixture], code: 1, summary: '1 passed, 5 failed' },
    { args: [fixture, '--filter', 'passes'], code: 0, summary: '1 passed, 0 failed' },
    { args: [fixture, '--filter', 'no such test'], code: 1, summary: '0 passed, 1 failed' },
  ];
  for (const c of cases) {
    const { code, stdout } = await run(c.args);
    const what = c.args.slice(1).join(' ') || 'every test';
    const lines = stdout.trim().split('\n');
    assert.equal(lines.at(-1), c.summary, `${what}: the last line`);
    assert.equal(lines.filter((line) => /^\d+ passed, \d+ failed$/.test(line)).length, 1, `${what}: one summary line`);
    assert.equal(code, c.code, `${what}: the exit code`);
    assert.ok(!stdout.includes('TEAR-DOWN RAN'), `${what}: a group whose set-up failed was torn down`);
  }
});

Test('a browser ends with the test that used it, also when the test throws', async () => {
  let child = null;
  await assert.rejects(
    WithBrowser(async (browser) => {
      child = browser.process();
      throw new Error('failed on purpose');
    }),
    /failed on purpose/,
  );
  assert.ok(child && child.pid > 0, 'no browser process was started');
  const deadline = Date.now() + 10000;
  while (child.exitCode === null && child.signalCode === null && Date.now() < deadline) {
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  assert.ok(child.exitCode !== null || child.signalCode !== null, `chromium ${child.pid} still runs`);
});
