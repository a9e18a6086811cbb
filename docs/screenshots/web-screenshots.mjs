// The browser game on a phone-sized page (390 x 844 at three device pixels), pictured for the docs:
// the guest login, a match against the computer, an online match against a desktop game, and the
// private room's code typed on the phone, and the phone turned to landscape. Run by make-web-screenshots.sh.
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { CloseBrowser, LaunchBrowser, OpenPage } from '../../tests/web/lib/browser.mjs';
import { DesktopLogin, PhonePlayer, StartDesktopGame, StartServer } from '../../tests/web/lib/game.mjs';

const OUT = path.dirname(fileURLToPath(import.meta.url));
const shot = (page, name) => page.page.screenshot({ path: path.join(OUT, name) });
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Resolves once the status line says it is this player's turn (it is printed when it changes).
async function MyTurn(phone) {
  const lines = phone.page.consoleLines;
  let since = 0;
  for (let i = lines.length - 1; i >= 0; --i) if (/^status: /.test(lines[i].text)) { since = i; break; }
  for (;;) {
    const line = await phone.line(/^status: /, 60000, since);
    if (/Your Turn/.test(line.text)) return;
    since = line.index + 1;
  }
}

const server = await StartServer();
const browser = await LaunchBrowser();
try {
  // The first start and a match against the computer.
  let page = await OpenPage(browser, `${server.url}?print-status=1&profile=annie&seed=4`);
  let phone = new PhonePlayer(page);
  await phone.line(/^window: GuestLoginWindow/, 60000);
  await phone.tap('avatar 2');
  await phone.tap('MainScene/GuestLoginWindow/Panel/NameField');
  await page.page.waitForFunction(() => document.activeElement && document.activeElement.id === 'keyboard');
  await phone.type('Annie');
  await pause(500);
  await shot(page, 'web-login.png');
  await phone.tap('MainScene/GuestLoginWindow/Panel/Submit');
  await phone.line(/^window: TutorialWindow/, 60000);
  await phone.tapUntil('MainScene/TutorialWindow/Panel/GotIt', /^window: none/);
  for (const column of [3, 2, 4]) {
    await MyTurn(phone);
    const board = await phone.board();
    await phone.dropInto(column, board[column].length);
    await phone.line(/^status: AI's Turn/, 30000, page.mark() - 1);
  }
  await MyTurn(phone);
  await pause(1200);
  await shot(page, 'web-game.png');
  await page.close();

  // An online match: a desktop game waits in a random room, the phone joins it.
  const desktop = StartDesktopGame(server, 'cathy', DesktopLogin('Cathy') +
    ['tap MainScene/GamePlayScreen/ModeButtons/OnlineRandom/Face', 'wait-until dialog ALERT', 'answer yes',
     'wait-until no-dialog', 'wait-until opponent Bobby 600', 'wait-until my-turn 300', 'drop 3',
     `wait-until file ${server.dir}/cathy.done 600`, ''].join('\n'));
  page = await OpenPage(browser, `${server.url}?print-status=1&profile=bobby`);
  phone = new PhonePlayer(page);
  await phone.logIn('Bobby');
  await desktop.waitForLine(/room: OnlineRandom_\S+ \| master/, 120000);
  await phone.tapUntil('MainScene/GamePlayScreen/ModeButtons/OnlineRandom/Face', /^dialog: ALERT/);
  await phone.answer('ALERT', true);
  await phone.line(/^opponent: Cathy/, 60000);
  await MyTurn(phone);
  const board = await phone.board();
  await phone.dropInto(3, board[3].length);
  await pause(1500);
  await shot(page, 'web-online.png');
  desktop.go('done');
  await desktop.stop();
  await page.close();

  // The private room's code typed on the phone.
  page = await OpenPage(browser, `${server.url}?print-status=1&profile=dolly`);
  phone = new PhonePlayer(page);
  await phone.logIn('Dolly');
  await phone.tapUntil('MainScene/GamePlayScreen/ModeButtons/OnlinePrivate/Face', /^dialog: ALERT/);
  await phone.answer('ALERT', true);
  await phone.answer('ONLINE PRIVATE GAME', false);
  await phone.line(/^window: JoinPrivateGameWindow/, 30000);
  await phone.tap('MainScene/JoinPrivateGameWindow/Panel/RoomCode');
  await page.page.waitForFunction(() => document.activeElement && document.activeElement.id === 'keyboard');
  await phone.type('4821');
  await pause(600);
  await shot(page, 'web-private-join.png');
  await page.close();

  // The phone turned: Annie again (her profile is in the browser's storage), in landscape.
  page = await OpenPage(browser, `${server.url}?print-status=1&profile=annie`,
                        { viewport: { width: 844, height: 390, deviceScaleFactor: 3, isMobile: true, hasTouch: true, isLandscape: true } });
  phone = new PhonePlayer(page);
  await phone.line(/^screen: GamePlayScreen/, 60000);
  await MyTurn(phone);
  await pause(1500);
  await shot(page, 'web-landscape.png');
  await page.close();
} finally {
  await CloseBrowser(browser);
  await server.stop();
}
