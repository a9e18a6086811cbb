// Drives Debian's headless Chromium through puppeteer-core for the web build's browser tests: a phone
// page whose console lines a test can wait for, taps at canvas coordinates, typing, screenshots, and
// the bytes and times a page load took.
//
//   await WithBrowser(async (browser) => {
//     const page = await OpenPage(browser, server.url + 'game.html');
//     await page.waitForConsoleLine(/^STATUS scene=menu/, 20000);
//     await page.tap(195, 400);                       // canvas pixels
//     console.log(page.bytesTransferred().total, await page.markTime('first-frame'));
//   });
//
// puppeteer-core is installed by scripts/test-web.sh into build-web/node (never committed);
// FOURINAROW_WEB_NODE_MODULES points elsewhere. FOURINAROW_CHROMIUM overrides /usr/bin/chromium.
import { existsSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

import { DecodePng, DistinctColours } from './png.mjs';

const HERE = path.dirname(fileURLToPath(import.meta.url));
export const REPO_ROOT = path.resolve(HERE, '../../..');
export const NODE_MODULES = process.env.FOURINAROW_WEB_NODE_MODULES ?? path.join(REPO_ROOT, 'build-web/node/node_modules');
export const CHROMIUM = process.env.FOURINAROW_CHROMIUM ?? '/usr/bin/chromium';

// A 6.1-inch phone held upright: 390 x 844 CSS pixels at three device pixels each.
export const PHONE = Object.freeze({ width: 390, height: 844, deviceScaleFactor: 3, isMobile: true, hasTouch: true });

let puppeteerModule = null;
async function Puppeteer() {
  if (puppeteerModule === null) {
    let entry;
    try {
      entry = createRequire(path.join(NODE_MODULES, 'index.js')).resolve('puppeteer-core');
    } catch {
      throw new Error(`puppeteer-core is not installed in ${NODE_MODULES}: run scripts/test-web.sh (it runs npm ci)`);
    }
    const loaded = await import(pathToFileURL(entry).href);
    puppeteerModule = loaded.default ?? loaded;
  }
  return puppeteerModule;
}

// Rejects with `message` when `promise` has not settled after `ms` on the real clock.
export function WithTimeout(promise, ms, message) {
  let timer;
  const timeout = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(message)), ms);
  });
  return Promise.race([promise, timeout]).finally(() => clearTimeout(timer));
}

// Starts headless Chromium. options.args: more command-line switches; options.headless: false to watch.
export async function LaunchBrowser(options = {}) {
  if (!existsSync(CHROMIUM)) {
    throw new Error(`no browser at ${CHROMIUM} (apt-get install chromium)`);
  }
  const puppeteer = await Puppeteer();
  const args = [
    // WebGL without a GPU: ANGLE on SwiftShader, which newer Chromium builds want asked for.
    '--use-angle=swiftshader',
    '--enable-unsafe-swiftshader',
    // The page's AudioContext runs without a tap first, as after a player's first touch.
    '--autoplay-policy=no-user-gesture-required',
    '--mute-audio',
    '--disable-dev-shm-usage',
    '--no-first-run',
    ...(options.args ?? []),
  ];
  // Chromium refuses to start its sandbox as root.
  if (typeof process.getuid === 'function' && process.getuid() === 0) {
    args.push('--no-sandbox');
  }
  return puppeteer.launch({
    executablePath: CHROMIUM,
    headless: options.headless ?? true,
    args,
    defaultViewport: null,
    env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: 'disabled:' },
    timeout: options.launchTimeoutMs ?? 30000,
    protocolTimeout: options.protocolTimeoutMs ?? 60000,
  });
}

// Closes the browser, and kills its process when it does not close within a few seconds.
export async function CloseBrowser(browser) {
  if (!browser) return;
  const child = browser.process();
  try {
    await WithTimeout(browser.close(), 5000, 'browser.close() timed out');
  } catch {
    // Fall through to the kill below.
  }
  if (child && child.exitCode === null && child.signalCode === null) {
    child.kill('SIGKILL');
  }
}

// Runs fn(browser) and closes the browser afterwards, whether fn succeeded or threw.
export async function WithBrowser(fn, options = {}) {
  const browser = await LaunchBrowser(options);
  try {
    return await fn(browser);
  } finally {
    await CloseBrowser(browser);
  }
}

// One page under test. Create with OpenPage.
export class TestPage {
  constructor(page, cdp) {
    this.page = page;
    this.cdp = cdp;
    // { text, type, atMs } in arrival order; atMs counts from just before navigation.
    this.consoleLines = [];
    this.pageErrors = [];
    this.failedRequests = [];
    this._openedAt = Date.now();
    this._waiters = new Set();
    this._closedReason = null;
    this._responses = new Map();
    this._transfers = new Map();
    this.selector = 'canvas';

    page.on('console', (message) => this._addLine(message.text(), message.type()));
    page.on('pageerror', (error) => {
      this.pageErrors.push(String(error?.message ?? error));
      this._addLine(`[pageerror] ${error?.message ?? error}`, 'pageerror');
    });
    page.on('requestfailed', (request) => {
      this.failedRequests.push({ url: request.url(), error: request.failure()?.errorText ?? 'failed' });
    });
    page.on('error', (error) => this._fail(`the page crashed: ${error.message}`));
    page.on('close', () => this._fail('the page was closed'));
    cdp.on('Network.responseReceived', (event) => this._responses.set(event.requestId, event.response.url));
    cdp.on('Network.loadingFinished', (event) => {
      const url = this._responses.get(event.requestId) ?? `request ${event.requestId}`;
      this._transfers.set(url, (this._transfers.get(url) ?? 0) + event.encodedDataLength);
    });
  }

  _addLine(text, type) {
    this.consoleLines.push({ text, type, atMs: Date.now() - this._openedAt });
    const index = this.consoleLines.length - 1;
    for (const waiter of [...this._waiters]) {
      if (index >= waiter.since && waiter.regex.test(text)) {
        waiter.resolve(this._found(index, waiter.regex));
      }
    }
  }

  _found(index, regex) {
    const line = this.consoleLines[index];
    return { ...line, index, match: line.text.match(regex) };
  }

  _fail(reason) {
    if (this._closedReason !== null) return;
    this._closedReason = reason;
    for (const waiter of [...this._waiters]) waiter.reject(new Error(`${reason} while waiting for ${waiter.regex}`));
  }

  // The number of console lines so far: pass it as `since` to wait only for later lines.
  mark() {
    return this.consoleLines.length;
  }

  // Resolves with the first console line from index `since` on that matches regex:
  // { text, type, atMs, index, match }. Rejects after timeoutMs on the real clock, or when the page
  // crashes or closes, with the last lines in the message.
  waitForConsoleLine(regex, timeoutMs, { since = 0 } = {}) {
    for (let i = since; i < this.consoleLines.length; ++i) {
      if (regex.test(this.consoleLines[i].text)) return Promise.resolve(this._found(i, regex));
    }
    if (this._closedReason !== null) {
      return Promise.reject(new Error(`${this._closedReason} before a line matched ${regex}`));
    }
    return new Promise((resolve, reject) => {
      const waiter = { regex, since, resolve: null, reject: null };
      const timer = setTimeout(() => {
        done();
        const tail = this.consoleLines.slice(-12).map((line) => `  ${line.text}`).join('\n');
        reject(new Error(`no console line matched ${regex} within ${timeoutMs} ms; the last lines:\n${tail || '  (none)'}`));
      }, timeoutMs);
      const done = () => {
        clearTimeout(timer);
        this._waiters.delete(waiter);
      };
      waiter.resolve = (value) => { done(); resolve(value); };
      waiter.reject = (error) => { done(); reject(error); };
      this._waiters.add(waiter);
    });
  }

  // The canvas's place on the page in CSS pixels, and its drawing buffer's size in canvas pixels.
  async canvasBox() {
    const box = await this.page.$eval(this.selector, (canvas) => {
      const rect = canvas.getBoundingClientRect();
      return { x: rect.left, y: rect.top, width: rect.width, height: rect.height, pixelWidth: canvas.width, pixelHeight: canvas.height };
    });
    if (!box.pixelWidth || !box.pixelHeight || !box.width || !box.height) {
      throw new Error(`the canvas has no size: ${JSON.stringify(box)}`);
    }
    return box;
  }

  // CSS page coordinates of canvas pixel (x, y).
  async pagePoint(x, y) {
    const box = await this.canvasBox();
    return { x: box.x + (x * box.width) / box.pixelWidth, y: box.y + (y * box.height) / box.pixelHeight };
  }

  // A finger tap at canvas pixel (x, y).
  async tap(x, y) {
    const point = await this.pagePoint(x, y);
    await this.page.touchscreen.tap(point.x, point.y);
  }

  // A mouse click (left button) at canvas pixel (x, y).
  async click(x, y) {
    const point = await this.pagePoint(x, y);
    await this.page.mouse.click(point.x, point.y);
  }

  // Types text as key presses into the focused element (SDL listens on the window).
  async type(text, { delayMs = 20 } = {}) {
    await this.page.keyboard.type(text, { delay: delayMs });
  }

  // A PNG of the whole viewport; written to file when a path is given.
  async screenshot(file) {
    return Buffer.from(await this.page.screenshot(file ? { path: file } : {}));
  }

  // The canvas as shown on the page, decoded: { width, height, data, scale } where scale is image
  // pixels per canvas pixel, and pixel(x, y) reads the colour at canvas pixel (x, y).
  async canvasImage() {
    const box = await this.canvasBox();
    const png = await this.page.screenshot({ clip: { x: box.x, y: box.y, width: box.width, height: box.height } });
    const image = DecodePng(png);
    const scale = image.width / box.pixelWidth;
    const pixel = (x, y) => {
      const px = Math.min(image.width - 1, Math.floor((x + 0.5) * scale));
      const py = Math.min(image.height - 1, Math.floor((y + 0.5) * (image.height / box.pixelHeight)));
      const i = (py * image.width + px) * 4;
      return Array.from(image.data.subarray(i, i + 4));
    };
    return { ...image, scale, pixel, png };
  }

  // Resolves with the canvas image when the canvas shows a drawn frame: at least minColours distinct
  // colours (a canvas nobody drew on, or one only cleared, shows one). Rejects otherwise.
  async expectFrame({ minColours = 3 } = {}) {
    const image = await this.canvasImage();
    const colours = DistinctColours(image, minColours);
    if (colours < minColours) {
      throw new Error(`the canvas shows no frame: ${colours} colour(s) in ${image.width}x${image.height} pixels`);
    }
    return image;
  }

  // Bytes received for every finished response (CDP encodedDataLength: as sent on the wire, headers
  // included): { total, byUrl: Map(url -> bytes) }.
  bytesTransferred() {
    let total = 0;
    for (const bytes of this._transfers.values()) total += bytes;
    return { total, byUrl: new Map(this._transfers) };
  }

  // Milliseconds from navigation start to the page's performance.mark(name), or null when absent.
  async markTime(name) {
    return this.page.evaluate((markName) => {
      const entry = performance.getEntriesByName(markName, 'mark')[0];
      return entry ? entry.startTime : null;
    }, name);
  }

  async close() {
    this._fail('the test closed the page');
    try {
      await this.cdp.detach();
    } catch {
      // Already gone with the page.
    }
    if (!this.page.isClosed()) await this.page.close();
  }
}

// Opens url in a new page with phone emulation (or options.viewport), recording the console and the
// network from before the first request. Resolves when the page's load event has fired.
export async function OpenPage(browser, url, options = {}) {
  const page = await browser.newPage();
  try {
    await page.setViewport(options.viewport ?? PHONE);
    const cdp = await page.createCDPSession();
    await cdp.send('Network.enable');
    await cdp.send('Network.setCacheDisabled', { cacheDisabled: true });
    const testPage = new TestPage(page, cdp);
    if (options.selector) testPage.selector = options.selector;
    testPage._openedAt = Date.now();
    await page.goto(url, { waitUntil: 'load', timeout: options.loadTimeoutMs ?? 30000 });
    return testPage;
  } catch (error) {
    await page.close().catch(() => {});
    throw error;
  }
}
