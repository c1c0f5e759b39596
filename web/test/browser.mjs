// The page in a real browser (Debian's Chromium, driven by playwright-core,
// which downloads no browser of its own), served over HTTP: every input is
// chosen as a user chooses it, and each repaired file downloaded and
// compared byte for byte with the native tool's output; a file with
// nothing to repair offers nothing, one with an error says so; the page
// asks for no file but its own; the warnings shown stay capped. A
// screenshot of a fresh page after the first input's repair is saved.
// Usage: node browser.mjs URL NATIVE_SURFMEND SCREENSHOT CAPPED INPUT...
// (CAPPED: a file whose warnings pass the cap, or "-")
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';

import { runNative } from './native.mjs';

const require = createRequire(import.meta.url);
const { chromium } = require('playwright-core');
const [url, native, screenshot, capped, ...inputs] = process.argv.slice(2);
const origin = new URL(url).origin;

const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
  args: ['--no-sandbox'],
});
const context = await browser.newContext({ acceptDownloads: true });
const requests = new Set();
context.on('request', (request) => requests.add(request.url()));
const page = await context.newPage();
await page.goto(url);

// Chooses `file` and waits for its entry to say what came of it.
async function repairInPage(file) {
  const before = await page.$$eval('#results li', (items) => items.length);
  await page.setInputFiles('#files', file);
  const entry = page.locator('#results li').nth(before);
  await entry.locator('.status').waitFor({ state: 'detached', timeout: 300000 });
  return entry;
}

let compared = 0;
let downloads = 0;
const failures = [];
for (const input of inputs) {
  const expected = runNative(native, input);
  const entry = await repairInPage(input);
  const kind = await entry.getAttribute('class');
  const link = entry.locator('a.download');
  const wanted = expected.status !== 0 ? 'failed'
    : expected.output && expected.output.length > 0 ? 'repaired' : 'sound';
  if (kind !== wanted) {
    failures.push(`${input}: the page says ${kind}, surfmend ${wanted}`);
  } else if (wanted === 'repaired') {
    const [download] = await Promise.all([page.waitForEvent('download'),
                                          link.click()]);
    const bytes = readFileSync(await download.path());
    if (!bytes.equals(expected.output)) {
      failures.push(`${input}: the download differs from surfmend's output`);
    }
    downloads += 1;
  } else if (await link.count() !== 0) {
    failures.push(`${input}: a download is offered for a ${wanted} file`);
  }
  compared += 1;
}

if (capped !== '-') {
  const entry = await repairInPage(capped);
  const shown = await entry.locator('pre').textContent();
  const lines = runNative(native, capped).err.toString().split('\n').length - 1;
  // 2,000 lines of each stream are kept, the banner's 14 not shown.
  const omitted = lines - 2000;
  if (!shown.endsWith(`… and ${omitted} more lines not shown.`)) {
    failures.push(`the page shows no cap of ${omitted} lines for ${capped}`);
  }
}

// A fresh page with one repair, for the README.
const shown = await context.newPage();
await shown.setViewportSize({ width: 900, height: 760 });
await shown.goto(url);
await shown.setInputFiles('#files', inputs[0]);
await shown.locator('#results .status').waitFor({ state: 'detached' });
await shown.screenshot({ path: screenshot });
const foreign = [...requests].filter((asked) => !asked.startsWith(`${origin}/`));
if (foreign.length > 0) failures.push(`requests beyond the page: ${foreign}`);
await browser.close();
if (failures.length > 0) {
  console.error(failures.join('\n'));
  process.exit(1);
}
console.log(`Chromium: the page and surfmend agree on ${compared} files, `
  + `${downloads} downloads compared; no request beyond ${[...requests].length} `
  + 'of its own');
