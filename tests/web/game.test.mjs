// The browser game on a phone-sized page (390 x 844 at three device pixels, touch), served by the
// real fourinarow-server: a first start to the guest login, a login by touch and typing, a match
// against the computer won by taps, a reload that keeps the player; and a phone page meeting a desktop
// game in a random match and in a private room, both playing to the end and agreeing on the result.
// The browser's back button is the game's back key.
import assert from 'node:assert/strict';

import { CloseBrowser, LaunchBrowser, OpenPage } from './lib/browser.mjs';
import { DesktopLogin, PhonePlayer, StartDesktopGame, StartServer } from './lib/game.mjs';
import { Group, Test } from './lib/runner.mjs';

async function Setup() {
  const server = await StartServer();
  const browser = await LaunchBrowser();
  return { server, browser };
}

async function Teardown({ server, browser } = {}) {
  if (browser) await CloseBrowser(browser);
  if (server) await server.stop();
}

// The winner as a status line names it ("Annie won", "Game Draw"): the same match seen from both
// sides must agree.
function Outcome(status) {
  if (/Game Draw/.test(status)) return 'draw';
  const won = /^(\S+) won/.exec(status);
  return won ? won[1] : `unknown: ${status}`;
}

Group('a phone against the computer', { before: Setup, after: Teardown }, () => {
  Test('boots to the guest login, logs in by touch and typing, shows a hint, wins by taps; a reload keeps the player, and the back button is the back key', async ({ server, browser }) => {
    const url = `${server.url}?print-status=1&profile=annie&seed=3`;
    let page = await OpenPage(browser, url);
    try {
      const phone = new PhonePlayer(page);
      await phone.line(/^frame: drawn/, 30000);
      await phone.logIn('Annie');
      await phone.line(/^player: Annie/, 30000);
      // HINT (the H key) asks the solver, which runs in a Web Worker of the page: its answer is shown.
      // (Pressed again while the closing tutorial still holds the input, as for taps.)
      for (let attempt = 0; ; ++attempt) {
        await page.page.keyboard.press('KeyH');
        try {
          await page.page.waitForFunction(() => window.fourinarowHintsShown() > 0, { timeout: 5000 });
          break;
        } catch (error) {
          if (attempt >= 5) throw new Error(`no hint was shown after ${attempt + 1} presses of H`);
        }
      }
      // The first match is against the computer; a strong player wins it.
      const end = await phone.playToEnd({ strong: true });
      assert.match(end, /^You won/, `the phone should have won: ${end}`);
      await page.page.screenshot({ path: process.env.FOURINAROW_WEB_SHOTS ? `${process.env.FOURINAROW_WEB_SHOTS}/web-won-match.png` : undefined });
    } finally {
      await page.close();
    }
    // The same browser profile again: no login window, the same player with the win counted.
    page = await OpenPage(browser, url);
    try {
      const phone = new PhonePlayer(page);
      await phone.line(/^screen: GamePlayScreen/, 60000);
      await phone.line(/^player: Annie \| wins 1/, 60000);
      assert.ok(!page.consoleLines.some((l) => /^window: GuestLoginWindow/.test(l.text)), 'a returning player sees no login');
      // The browser's back button is the back key: it asks whether to quit, and the page stays.
      const since = page.mark();
      await page.page.evaluate(() => history.back());
      await phone.line(/^dialog: QUIT GAME/i, 30000, since);
      await phone.answer('(QUIT GAME|Quit Game)', false, since);
      await phone.line(/^dialog: none/, 30000, since);
      assert.equal(await page.page.evaluate(() => location.pathname), '/');
    } finally {
      await page.close();
    }
  }, { timeoutMs: 300000 });
});

Group('a phone and a desktop game online', { before: Setup, after: Teardown }, () => {
  Test('meet in a random match and play it to the end, agreeing on the result', async ({ server, browser }) => {
    // The desktop game searches first and waits in its room; the phone searches once it is there.
    // NOTE: a lone searcher gets the computer stand-in after 20 s of game time, so the desktop game
    // starts its search only once the phone has logged in and can follow at once, and runs on the wall
    // clock from then on (a script's own clock runs faster than the phone's).
    const desktop = StartDesktopGame(server, 'annie',
      DesktopLogin('Annie') +
      ['wait-until file SEARCH 600', 'clock real', 'tap MainScene/GamePlayScreen/ModeButtons/OnlineRandom/Face',
       'wait-until dialog ALERT', 'answer yes', 'wait-until no-dialog', 'wait-until opponent Bobby 600',
       'play-to-end 600', 'wait-until file DONE 600', ''].join('\n')
        .replace('SEARCH', server.dir + '/annie.search')
        .replace('DONE', server.dir + '/annie.done'));
    const page = await OpenPage(browser, `${server.url}?print-status=1&profile=bobby`);
    try {
      const phone = new PhonePlayer(page);
      await phone.logIn('Bobby');
      await phone.line(/^screen: GamePlayScreen/, 60000);
      desktop.go('search');
      // The phone searches once the desktop game waits in a room of its own (both searching at once
      // could each make a room).
      await desktop.waitForLine(/room: OnlineRandom_\S+ \| master/, 120000);
      const since = page.mark();
      await phone.tapUntil('MainScene/GamePlayScreen/ModeButtons/OnlineRandom/Face', /^dialog: ALERT/);
      await phone.answer('ALERT', true, since);
      await phone.line(/^opponent: Annie/, 60000, since);
      const end = await phone.playToEnd({ strong: false });
      const desktopEnd = (await desktop.waitForLine(/status: ((Annie|Bobby) won|Game Draw)/, 120000))[1];
      assert.equal(Outcome(end), Outcome(desktopEnd),
                   `the phone saw "${end}", the desktop "${desktopEnd}"`);
    } finally {
      desktop.go('done');
      await page.close();
      await desktop.stop();
    }
  }, { timeoutMs: 400000 });

  Test('meet in a private room by its code and play it to the end, agreeing on the result', async ({ server, browser }) => {
    const desktop = StartDesktopGame(server, 'cathy',
      DesktopLogin('Cathy') +
      ['tap MainScene/GamePlayScreen/ModeButtons/OnlinePrivate/Face', 'wait-until dialog ALERT', 'answer yes',
       'wait-until dialog "ONLINE PRIVATE GAME"', 'answer yes', 'wait-until room-code 300',
       'wait-until opponent Dolly 600', 'play-to-end 600', `wait-until file ${server.dir}/cathy.done 600`, ''].join('\n'));
    const page = await OpenPage(browser, `${server.url}?print-status=1&profile=dolly`);
    try {
      const phone = new PhonePlayer(page);
      await phone.logIn('Dolly');
      const code = (await desktop.waitForLine(/room-code: (\d{4})/, 120000))[1];
      const since = page.mark();
      await phone.tapUntil('MainScene/GamePlayScreen/ModeButtons/OnlinePrivate/Face', /^dialog: ALERT/);
      await phone.answer('ALERT', true, since);
      await phone.answer('ONLINE PRIVATE GAME', false, since);
      await phone.line(/^window: JoinPrivateGameWindow/, 30000, since);
      await phone.tap('MainScene/JoinPrivateGameWindow/Panel/RoomCode');
      await page.page.waitForFunction(() => document.activeElement && document.activeElement.id === 'keyboard', { timeout: 10000 });
      await phone.type(code);
      await phone.tap('MainScene/JoinPrivateGameWindow/Panel/Join');
      await phone.line(/^opponent: Cathy/, 60000, since);
      const end = await phone.playToEnd({ strong: false });
      const desktopEnd = (await desktop.waitForLine(/status: ((Cathy|Dolly) won|Game Draw)/, 120000))[1];
      assert.equal(Outcome(end), Outcome(desktopEnd),
                   `the phone saw "${end}", the desktop "${desktopEnd}"`);
    } finally {
      desktop.go('done');
      await page.close();
      await desktop.stop();
    }
  }, { timeoutMs: 400000 });
});
