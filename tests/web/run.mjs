// Runs the browser tests: every *.test.mjs beside this file, or the files named on the command line.
//   node tests/web/run.mjs [FILE ...] [--filter TEXT]
// scripts/test-web.sh builds what they need and sets their environment first.
import { readdirSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

import { RunAll } from './lib/runner.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const args = process.argv.slice(2);
let filter = '';
const files = [];
for (let i = 0; i < args.length; ++i) {
  if (args[i] === '--filter') filter = args[++i] ?? '';
  else files.push(path.resolve(args[i]));
}
if (files.length === 0) {
  for (const name of readdirSync(here).sort()) if (name.endsWith('.test.mjs')) files.push(path.join(here, name));
}
for (const file of files) await import(pathToFileURL(file).href);
const { failed } = await RunAll({ filter });
// NOTE: exit rather than wait for the event loop to drain: a browser or server a failed test left
// open would keep node alive. puppeteer kills the browsers it launched as the process exits.
process.exit(failed === 0 ? 0 : 1);
