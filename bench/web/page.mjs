// The browser game's start and frames, measured in headless Chromium on a phone viewport against the
// real fourinarow-server serving build-web/web: bytes downloaded for a first start (compressed, as
// sent), the time from opening the page to its first frame and to the game screen (a returning
// player) or the login window (a first start), and each frame's own work in the page while a match is
// played by taps. Prints one line a run and a summary.
//
//   node bench/web/page.mjs [--runs 5]
// (FOURINAROW_WEB_NODE_MODULES as for the browser tests; scripts/test-web.sh installs them.)
import { CloseBrowser, LaunchBrowser, OpenPage } from '../../tests/web/lib/browser.mjs';
import { PhonePlayer, StartServer } from '../../tests/web/lib/game.mjs';

const runsArg = process.argv.indexOf('--runs');
const runs = runsArg > 0 ? Number(process.argv[runsArg + 1]) : 5;

function Quantile(values, q) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
}

const server = await StartServer();
const browser = await LaunchBrowser();
const first = { bytes: [], firstFrame: [], login: [] };
const again = { firstFrame: [], game: [] };
let frames = [];
try {
  for (let run = 0; run < runs; ++run) {
    // A first start: nothing cached (the page's cache is off), a new profile.
    const page = await OpenPage(browser, `${server.url}?print-status=1&profile=bench${run}`);
    const phone = new PhonePlayer(page);
    const login = await phone.line(/^window: GuestLoginWindow/, 60000);
    first.bytes.push(page.bytesTransferred().total);
    first.firstFrame.push(await page.markTime('first-frame'));
    first.login.push(login.atMs);
    if (run === 0) {
      await phone.logIn('Bench');
      // Frames while a match is played: the page collects each frame's own work.
      await page.page.evaluate(() => { Module.frameTimes = []; });
      await phone.playToEnd({ strong: false });
      frames = await page.page.evaluate(() => Module.frameTimes);
      await page.close();
      // The same player again: straight to the game screen.
      const back = await OpenPage(browser, `${server.url}?print-status=1&profile=bench0`);
      const game = await new PhonePlayer(back).line(/^screen: GamePlayScreen/, 60000);
      again.firstFrame.push(await back.markTime('first-frame'));
      again.game.push(game.atMs);
      await back.close();
    } else {
      await page.close();
    }
    console.log(`run ${run + 1}: ${first.bytes[run]} bytes, first frame ${first.firstFrame[run].toFixed(0)} ms, login window ${first.login[run]} ms`);
  }
  const median = (values) => Quantile(values, 0.5);
  console.log(`first start (${runs} runs): median ${(median(first.bytes) / 1e6).toFixed(2)} MB downloaded, ` +
              `first frame ${median(first.firstFrame).toFixed(0)} ms, login window ${median(first.login)} ms`);
  console.log(`returning player: first frame ${median(again.firstFrame).toFixed(0)} ms, game screen ${median(again.game)} ms`);
  console.log(`frame work during a match (${frames.length} frames): median ${median(frames).toFixed(2)} ms, ` +
              `p99 ${Quantile(frames, 0.99).toFixed(2)} ms, max ${Math.max(...frames).toFixed(2)} ms`);
} finally {
  await CloseBrowser(browser);
  await server.stop();
}
