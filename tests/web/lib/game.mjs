// The pieces the game's browser tests stand on: the real fourinarow-server serving the web build
// (free loopback ports, a throwaway database), a desktop game played by a script on SDL's offscreen
// driver, and a phone page played by taps and typing as a player would.
//
//   const server = await StartServer();                 // server.url, server.stop()
//   const phone = new PhonePlayer(await OpenPage(browser, server.url + '?print-status=1'));
//   await phone.logIn('Bobby');
//   const desktop = StartDesktopGame(server, 'annie', script);
import { spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync, existsSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { REPO_ROOT } from './browser.mjs';

export const BIN_DIR = process.env.FOURINAROW_BIN_DIR ?? path.join(REPO_ROOT, 'build/bin');
export const WEB_DIR = process.env.FOURINAROW_WEB_DIR ?? path.join(REPO_ROOT, 'build-web/web');

// Resolves when `child`'s output (both streams, joined) has a line matching regex.
function WaitForOutput(child, regex, timeoutMs, what) {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`${what}: no line matched ${regex} within ${timeoutMs} ms:\n${child.outputText.slice(-2000)}`)), timeoutMs);
    const check = () => {
      const match = child.outputText.match(regex);
      if (match) {
        clearTimeout(timer);
        child.off('output', check);
        child.off('exit', exited);
        resolve(match);
      }
    };
    const exited = (code) => {
      clearTimeout(timer);
      reject(new Error(`${what} exited (${code}) before a line matched ${regex}:\n${child.outputText.slice(-2000)}`));
    };
    child.on('output', check);
    child.once('exit', exited);
    check();
  });
}

function Collect(child) {
  child.outputText = '';
  const add = (chunk) => {
    child.outputText += chunk.toString();
    child.emit('output');
  };
  child.stdout.on('data', add);
  child.stderr.on('data', add);
}

// fourinarow-server on free loopback ports with the web game at /, its database in a temporary folder.
export async function StartServer({ extraArgs = [] } = {}) {
  const dir = mkdtempSync(path.join(os.tmpdir(), 'fourinarow-web-'));
  const args = ['--http', '127.0.0.1:0', '--realtime', '127.0.0.1:0', '--chat', '127.0.0.1:0',
                '--db', path.join(dir, 'server.db'), '--web', WEB_DIR, '--log-level', 'warning', ...extraArgs];
  const child = spawn(path.join(BIN_DIR, 'fourinarow-server'), args, { stdio: ['ignore', 'pipe', 'pipe'] });
  Collect(child);
  const match = await WaitForOutput(child, /listening on ([\d.]+):(\d+)/, 20000, 'fourinarow-server');
  const port = Number(match[2]);
  return {
    port,
    dir,
    url: `http://127.0.0.1:${port}/`,
    output: () => child.outputText,
    async stop() {
      if (child.exitCode === null) {
        child.kill('SIGTERM');
        await new Promise((resolve) => child.once('exit', resolve));
      }
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

// A desktop game (build/bin/fourinarow) of its own profile playing `script` against the server, its
// status lines collected. `waitForLine(regex)` waits for one of them; `go(name)` writes the file a
// `wait-until file` of the script waits for.
export function StartDesktopGame(server, name, script, { seed = 5 } = {}) {
  const dir = path.join(server.dir, name);
  const scriptFile = path.join(server.dir, `${name}.script`);
  writeFileSync(scriptFile, script);
  const child = spawn(path.join(BIN_DIR, 'fourinarow'),
                      ['--script', scriptFile, '--print-status', '--profile', dir, '--server', server.url.replace(/\/$/, ''),
                       '--seed', String(seed)],
                      { stdio: ['ignore', 'pipe', 'pipe'],
                        env: { ...process.env, SDL_VIDEODRIVER: 'offscreen', SDL_AUDIODRIVER: 'dummy' } });
  Collect(child);
  const exited = new Promise((resolve) => child.once('exit', (code) => resolve(code)));
  return {
    child,
    goFile: (file) => path.join(server.dir, `${name}.${file}`),
    go(file) { writeFileSync(path.join(server.dir, `${name}.${file}`), 'go\n'); },
    waitForLine: (regex, timeoutMs = 120000) => WaitForOutput(child, regex, timeoutMs, `the desktop game ${name}`),
    output: () => child.outputText,
    exited,
    async stop() {
      if (child.exitCode === null && child.signalCode === null) {
        child.kill('SIGTERM');
        await exited;
      }
    },
  };
}

// The desktop script's guest login (the same steps a player takes).
export function DesktopLogin(name) {
  return ['wait-until window GuestLoginWindow 120',
          'tap-avatar 3',
          'tap MainScene/GuestLoginWindow/Panel/NameField',
          `type "${name}"`,
          'tap MainScene/GuestLoginWindow/Panel/Submit',
          'wait-until screen GamePlayScreen 120',
          'wait-until window TutorialWindow',
          'tap MainScene/TutorialWindow/Panel/GotIt',
          'wait-until no-window', ''].join('\n');
}

// The column (0-based) a strong player drops next after `moves` (0-based columns, first seat
// first): each possible drop searched by fourinarow-rules' solver to `depth` plies, the best for the
// side to move, the centre first on ties.
export function BestColumn(moves, { depth = 12, columns = 7, rows = 6 } = {}) {
  const heights = new Array(columns).fill(0);
  for (const c of moves) heights[c] += 1;
  const order = [...Array(columns).keys()].sort((a, b) => Math.abs(a - (columns - 1) / 2) - Math.abs(b - (columns - 1) / 2));
  const candidates = order.filter((c) => heights[c] < rows);
  const prefix = moves.map((c) => String(c + 1)).join('');
  // A drop that wins at once: the rules tool says so for the position it makes.
  for (const c of candidates) {
    const played = spawnSync(path.join(BIN_DIR, 'fourinarow-rules'), ['play', prefix + String(c + 1)], { encoding: 'utf8' });
    if (/winner: [01]/.test(played.stdout)) return c;
  }
  const input = candidates.map((c) => prefix + String(c + 1)).join('\n') + '\n';
  const solved = spawnSync(path.join(BIN_DIR, 'fourinarow-rules'), ['solve', '--depth', String(depth)], { input, encoding: 'utf8' });
  if (solved.status !== 0) throw new Error(`fourinarow-rules solve failed: ${solved.stderr}`);
  let best = candidates[0];
  let bestScore = -Infinity;
  const lines = solved.stdout.trim().split('\n');
  candidates.forEach((c, i) => {
    // The score is the opponent's, who moves next in that position.
    const score = -Number(lines[i].split(' ')[1]);
    if (score > bestScore) {
      bestScore = score;
      best = c;
    }
  });
  return best;
}

// A player on a phone page: taps what the game shows (through the page's fourinarowLocate), types
// on the keyboard the page raises, and reads the game's status lines from the console.
export class PhonePlayer {
  constructor(page) {
    this.page = page;
  }

  // Resolves with the console line matching regex, from line `since` on (default: any so far).
  line(regex, timeoutMs = 60000, since = 0) {
    return this.page.waitForConsoleLine(regex, timeoutMs, { since });
  }

  // Where a tap on WHAT lands, in CSS pixels of the page, once the game shows it.
  async locate(what, timeoutMs = 30000) {
    const deadline = Date.now() + timeoutMs;
    for (;;) {
      const at = await this.page.page.evaluate((w) => (window.fourinarowLocate ? window.fourinarowLocate(w) : null), what);
      if (at) {
        const box = await this.page.page.$eval('canvas', (c) => { const r = c.getBoundingClientRect(); return { x: r.left, y: r.top }; });
        return { x: box.x + at[0], y: box.y + at[1] };
      }
      if (Date.now() > deadline) throw new Error(`nothing to tap at '${what}' within ${timeoutMs} ms`);
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
  }

  // A finger tap on WHAT.
  async tap(what) {
    const at = await this.locate(what);
    await this.page.page.touchscreen.tap(at.x, at.y);
  }

  // Taps WHAT until a console line matching regex follows (a tap while the interface still moves,
  // a window closing, is ignored, and a player taps again). Resolves with that line.
  async tapUntil(what, regex, timeoutMs = 60000) {
    const deadline = Date.now() + timeoutMs;
    for (;;) {
      const since = this.page.mark();
      await this.tap(what);
      try {
        return await this.line(regex, Math.min(2500, Math.max(1, deadline - Date.now())), since);
      } catch (error) {
        if (Date.now() >= deadline) throw error;
      }
    }
  }

  async type(text) {
    await this.page.type(text);
  }

  board() {
    return this.page.page.evaluate(() => (window.fourinarowBoard ? window.fourinarowBoard() : null));
  }

  // The guest login: an avatar, the name typed on the keyboard, the submit button, the tutorial closed.
  async logIn(name) {
    await this.line(/^window: GuestLoginWindow/, 60000);
    await this.tap('avatar 2');
    await this.tap('MainScene/GuestLoginWindow/Panel/NameField');
    // The page raises the phone's keyboard: its hidden text field takes the focus.
    await this.page.page.waitForFunction(() => document.activeElement && document.activeElement.id === 'keyboard',
                                         { timeout: 10000 });
    await this.type(name);
    const since = this.page.mark();
    await this.tap('MainScene/GuestLoginWindow/Panel/Submit');
    await this.line(/^screen: GamePlayScreen/, 60000, since);
    await this.line(/^window: TutorialWindow/, 30000, since);
    await this.tapUntil('MainScene/TutorialWindow/Panel/GotIt', /^window: none/);
  }

  // Answers the dialog whose title matches `title` (yes: its first button), once it is shown.
  async answer(title, yes, since = 0) {
    await this.line(new RegExp(`^dialog: ${title}`), 60000, since);
    await this.tapUntil(yes ? 'answer yes' : 'answer no', /^dialog: /);
  }

  // Taps a column until its chip is on the board: a tap while a window is still closing (the
  // interface ignores input while it moves) is lost, and a player taps again.
  async dropInto(column, heightBefore) {
    for (let attempt = 0; attempt < 20; ++attempt) {
      await this.tap(`column ${column}`);
      const deadline = Date.now() + 1500;
      while (Date.now() < deadline) {
        const board = await this.board();
        if (board && board[column].length > heightBefore) return;
        await new Promise((resolve) => setTimeout(resolve, 100));
      }
    }
    throw new Error(`column ${column} took no chip after 20 taps`);
  }

  // Plays the local player's turns by taps until the status line reports the end; the moves seen on
  // the board are followed so that each drop is a strong one. Resolves with the final status text.
  async playToEnd({ strong = true, timeoutMs = 240000 } = {}) {
    const deadline = Date.now() + timeoutMs;
    // The status line is printed when it changes: the turn may have come before this call.
    let since = this.page.mark();
    for (let i = this.page.consoleLines.length - 1; i >= 0; --i) {
      if (/^status: /.test(this.page.consoleLines[i].text)) {
        since = i;
        break;
      }
    }
    const moves = [];
    let last = null;
    for (;;) {
      const remaining = deadline - Date.now();
      if (remaining <= 0) throw new Error('the match did not end in time');
      const line = await this.line(/^status: (.*(Turn| won|Game Draw).*)$/, remaining, since);
      since = line.index + 1;
      const status = line.match[1];
      if (!/Your Turn/.test(status)) {
        if (/Turn/.test(status)) continue;  // the opponent's turn
        return status;
      }
      // Chips still falling are on the board's model already; the new ones are the opponent's.
      const board = await this.board();
      if (last) {
        for (let c = 0; c < board.length; ++c) {
          for (let k = last[c].length; k < board[c].length; ++k) moves.push(c);
        }
      } else {
        for (let c = 0; c < board.length; ++c) for (let k = 0; k < board[c].length; ++k) moves.push(c);
      }
      const column = strong ? BestColumn(moves) : [3, 2, 4, 1, 5, 0, 6].find((c) => board[c].length < 6);
      await this.dropInto(column, board[column].length);
      moves.push(column);
      last = board.map((stack, c) => (c === column ? stack + 'x' : stack));
    }
  }
}

export function WebBuildPresent() {
  return existsSync(path.join(WEB_DIR, 'index.html')) && existsSync(path.join(WEB_DIR, 'fourinarow.wasm')) &&
         existsSync(path.join(BIN_DIR, 'fourinarow-server'));
}
