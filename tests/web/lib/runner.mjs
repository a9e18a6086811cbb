// The browser tests' runner: tests run one after another, each with a time-out; a summary line
// "N passed, N failed" closes the run and the exit code is non-zero when anything failed.
//
//   import { Test, Group } from './lib/runner.mjs';
//   Group('smoke page', { before, after }, () => { Test('shows a frame', async (context) => { ... }); });
//   node tests/web/run.mjs [FILE.test.mjs ...] [--filter TEXT]
import assert from 'node:assert/strict';

const tests = [];
let currentGroup = null;

// A test: fn(context) where context is what the group's `before` returned.
export function Test(name, fn, { timeoutMs = 90000 } = {}) {
  tests.push({ name: currentGroup ? `${currentGroup.name}: ${name}` : name, fn, timeoutMs, group: currentGroup });
}

// Tests that share a set-up: `before()` runs before the group's first selected test and its result is
// handed to each; `after(context)` runs after the last one, even when tests failed.
export function Group(name, { before = async () => ({}), after = async () => {} } = {}, body) {
  const group = { name, before, after, state: null, remaining: 0 };
  currentGroup = group;
  try {
    body();
  } finally {
    currentGroup = null;
  }
}

function Timed(promise, ms, name) {
  let timer;
  return Promise.race([
    promise,
    new Promise((_, reject) => {
      timer = setTimeout(() => reject(new Error(`${name} did not finish within ${ms} ms`)), ms);
    }),
  ]).finally(() => clearTimeout(timer));
}

function Describe(error) {
  return String(error?.stack ?? error).replace(/^/gm, '    ');
}

// Runs the registered tests whose names contain `filter`; returns { passed, failed }.
export async function RunAll({ filter = '' } = {}) {
  const selected = tests.filter((test) => test.name.includes(filter));
  for (const test of selected) if (test.group) test.group.remaining += 1;
  let passed = 0;
  let failed = 0;
  // A promise a test left behind that is rejected later would end node before the summary: it fails
  // the test during which it surfaced instead.
  let strays = [];
  const onStray = (error) => strays.push(error);
  const settle = () => new Promise((resolve) => setImmediate(resolve));
  process.on('unhandledRejection', onStray);
  for (const test of selected) {
    const started = Date.now();
    const group = test.group;
    let error = null;
    try {
      if (group && group.state === null) {
        group.state = { context: null, error: null };
        try {
          group.state.context = await Timed(group.before(), test.timeoutMs, `${group.name} set-up`);
        } catch (setUpError) {
          group.state.error = setUpError;
        }
      }
      if (group?.state.error) throw group.state.error;
      await Timed(Promise.resolve().then(() => test.fn(group?.state.context ?? {})), test.timeoutMs, test.name);
    } catch (testError) {
      error = testError;
    }
    await settle();
    const problems = [...(error ? [error] : []), ...strays.map((stray) => new Error(`a promise nobody waited for was rejected: ${Describe(stray).trim()}`))];
    strays = [];
    if (problems.length === 0) {
      passed += 1;
      console.log(`ok      ${test.name} (${Date.now() - started} ms)`);
    } else {
      failed += 1;
      console.log(`FAILED  ${test.name} (${Date.now() - started} ms)\n${problems.map(Describe).join('\n')}`);
    }
    if (group && --group.remaining === 0 && group.state?.context) {
      try {
        await Timed(group.after(group.state.context), 30000, `${group.name} tear-down`);
      } catch (tearDownError) {
        failed += 1;
        console.log(`FAILED  ${group.name} tear-down\n${Describe(tearDownError)}`);
      }
    }
  }
  await settle();
  process.off('unhandledRejection', onStray);
  if (strays.length > 0) {
    failed += 1;
    console.log(`FAILED  after the last test: ${strays.length} rejected promise(s)\n${strays.map(Describe).join('\n')}`);
  }
  if (selected.length === 0) {
    failed += 1;
    console.log(`FAILED  no test matched "${filter}"`);
  }
  console.log(`${passed} passed, ${failed} failed`);
  return { passed, failed };
}

export { assert };
