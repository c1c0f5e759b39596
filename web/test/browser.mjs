// The page in a real browser, served over HTTP: Debian's Chromium driven by
// playwright-core, or Debian's Firefox ESR driven by puppeteer-core over
// WebDriver BiDi; neither downloads a browser of its own. Every input is
// chosen as a user chooses it, and each repaired file downloaded and
// compared byte for byte with the native tool's output; a file with
// nothing to repair offers nothing, one with an error says so; the page
// asks for no file but its own, and a request sent from inside each of
// its workers to a second server is blocked; the warnings shown stay
// capped. A
// screenshot of a fresh page after the first input's repair is saved.
// Where the build has the model view, SURFMEND_VIEW_INPUT is shown in it:
// every face of the repaired file, the repaired ones marked, the view
// never loaded before it is asked for; drawn, its picture goes to
// SURFMEND_VIEW_SHOT.
// Usage: node browser.mjs chromium|firefox URL NATIVE_SURFMEND SCREENSHOT
//          CAPPED INPUT...     (CAPPED: a file whose warnings pass the cap)
import { mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:http';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import path from 'node:path';

import { damageOf } from '../repair.js';
import { runNative } from './native.mjs';

const require = createRequire(import.meta.url);
const [browserName, url, native, screenshot, capped, ...inputs] =
  process.argv.slice(2);
const origin = new URL(url).origin;
const requests = new Set();
const downloads = mkdtempSync(path.join(tmpdir(), 'surfmend-downloads-'));
// Gone however the test ends.
process.on('exit', () => rmSync(downloads, { recursive: true, force: true }));

// A second server, on another port: another origin, which nothing of the
// page may reach.
let probesReached = 0;
const probeServer = createServer((request, response) => {
  probesReached += 1;
  response.setHeader('Access-Control-Allow-Origin', '*');
  response.end('reached');
});
await new Promise((resolve) => probeServer.listen(0, '127.0.0.1', resolve));
const probe = `http://127.0.0.1:${probeServer.address().port}/probe`;

// Each worker the page starts asks the second server for a file from
// inside, as soon as it is there; what came of it, in the order the
// workers started.
const probes = [];
async function askFromInside(worker) {
  // Firefox may not have the worker's realm ready when it is announced.
  for (let attempt = 1; ; attempt += 1) {
    try {
      return await worker.evaluate(
        (target) => fetch(target).then(() => 'reached', () => 'blocked'), probe);
    } catch (error) {
      if (attempt === 50) return `no answer (${String(error).split('\n')[0]})`;
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
  }
}
function probeWorker(worker) {
  probes.push(askFromInside(worker));
}

// The same from a worker started the page's way, as a module and as a
// classic worker: what each of the page's workers gets, in every browser
// (Firefox's driver cannot reach inside a worker of a blob: URL).
async function probeThePagesWay(page) {
  return page.evaluate(async (target) => {
    const { startWorker } = await import('./worker-start.js');
    const answers = [];
    for (const type of ['module', 'classic']) {
      const worker = startWorker('probe-worker.js', { type });
      answers.push(await new Promise((resolve) => {
        worker.onmessage = ({ data }) => resolve(data);
        worker.onerror = () => resolve('did not start');
        worker.postMessage(target);
      }));
      worker.terminate();
    }
    return answers;
  }, probe);
}

// What the test needs of a browser, the same for both drivers.
async function chromium() {
  const { chromium: launcher } = require('playwright-core');
  const browser = await launcher.launch({
    executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
    args: ['--no-sandbox'],
  });
  const context = await browser.newContext({ acceptDownloads: true });
  context.on('request', (request) => requests.add(request.url()));
  return {
    // playwright takes the argument before the options.
    waitUntil: (page, test, argument) =>
      page.waitForFunction(test, argument, { timeout: 300000 }),
    newPage: async () => {
      const page = await context.newPage();
      page.on('worker', probeWorker);
      return page;
    },
    choose: async (page, file) => page.setInputFiles('#files', file),
    // Now and then Chromium starts no download for a click (seen about
    // once in 500 clicks on a busy machine); the next click starts it.
    download: async (page, link) => {
      for (let attempt = 1; ; attempt += 1) {
        try {
          const [download] = await Promise.all([
            page.waitForEvent('download', { timeout: 20000 }),
            page.click(link)]);
          if (attempt > 1) console.error(`retried click ${attempt}`);
          return readFileSync(await download.path());
        } catch (error) {
          if (attempt === 3 || error.name !== 'TimeoutError') throw error;
        }
      }
    },
    close: async () => browser.close(),
  };
}

async function firefox() {
  const puppeteer = require('puppeteer-core');
  // Downloads go to a folder of the test's own without a question.
  const browser = await puppeteer.launch({
    browser: 'firefox',
    executablePath: process.env.FIREFOX ?? '/usr/bin/firefox-esr',
    headless: true,
    extraPrefsFirefox: {
      'browser.download.dir': downloads,
      'browser.download.folderList': 2,
      'browser.download.useDownloadDir': true,
      'browser.download.always_ask_before_handling_new_types': false,
      'browser.helperApps.neverAsk.saveToDisk': 'application/octet-stream',
    },
  });
  return {
    waitUntil: (page, test, argument) =>
      page.waitForFunction(test, { timeout: 300000 }, argument),
    newPage: async () => {
      const page = await browser.newPage();
      page.on('request', (request) => requests.add(request.url()));
      page.on('workercreated', probeWorker);
      return page;
    },
    choose: async (page, file) =>
      (await page.$('#files')).uploadFile(...[file].flat()),
    download: async (page, link) => {
      const name = await page.$eval(link, (anchor) => anchor.download);
      await page.click(link);
      const file = path.join(downloads, name);
      for (let wait = 0; wait < 600; wait += 1) {
        if (readdirSync(downloads).includes(name)) {
          // Firefox writes beside it first, then gives it the name.
          await new Promise((resolve) => setTimeout(resolve, 200));
          const bytes = readFileSync(file);
          rmSync(file);
          return bytes;
        }
        await new Promise((resolve) => setTimeout(resolve, 100));
      }
      throw new Error(`no download of ${name}`);
    },
    close: async () => browser.close(),
  };
}

const driver = browserName === 'firefox' ? await firefox() : await chromium();
const page = await driver.newPage();
await page.goto(url);

// The results' entries, as the page shows them.
const entryCount = () => page.$$eval('#results li', (items) => items.length);
const entryAt = (index) => `#results li:nth-child(${index + 1})`;

// Chooses `file` and waits for its entry to say what came of it.
async function repairInPage(file) {
  const index = await entryCount();
  await driver.choose(page, file);
  await driver.waitUntil(page, (at) => {
    const entry = document.querySelectorAll('#results li')[at];
    return entry !== undefined && entry.querySelector('.status') === null;
  }, index);
  return entryAt(index);
}

let compared = 0;
let downloaded = 0;
const failures = [];
for (const input of inputs) {
  const expected = runNative(native, input);
  const entry = await repairInPage(input);
  const kind = await page.$eval(entry, (item) => item.className);
  const links = await page.$$(`${entry} a.download`);
  const damaged = damageOf(expected.err.toString().split('\n')) !== null;
  const written = expected.output && expected.output.length > 0;
  const wanted = expected.status !== 0 ? 'failed'
    : damaged ? 'damaged' : written ? 'repaired' : 'sound';
  if (kind !== wanted) {
    failures.push(`${input}: the page says ${kind}, surfmend ${wanted}`);
  } else if (written && expected.status === 0) {
    const bytes = await driver.download(page, `${entry} a.download`);
    if (!bytes.equals(expected.output)) {
      failures.push(`${input}: the download differs from surfmend's output`);
    }
    downloaded += 1;
  } else if (links.length !== 0) {
    failures.push(`${input}: a download is offered for a ${wanted} file`);
  }
  compared += 1;
}

// Workers started the page's way, then the page's own repair worker where
// the driver can reach inside it.
const pagesWay = await probeThePagesWay(page);
if (pagesWay.some((answer) => answer !== 'blocked')) {
  failures.push(`a request from a worker started the page's way: ${pagesWay}`);
}
const [repairProbe] = await Promise.all(probes);
if (browserName !== 'firefox' && repairProbe !== 'blocked') {
  failures.push(`a request from the repair worker: ${repairProbe}`);
}

// The repairs above loaded nothing of the optional model view.
if ([...requests].some((asked) => asked.includes('/view/'))) {
  failures.push('the page loaded the model view before it was asked for');
}

// The model view, where the build has it: the file before and after,
// every face of the repaired file shown, the repaired ones marked.
const viewInput = process.env.SURFMEND_VIEW_INPUT;
let drawn = false;
let viewed = 'no model view in this build';
if (viewInput && await page.$eval('html', (html) => 'view' in html.dataset)) {
  const entry = await repairInPage(viewInput);
  await page.click(`${entry} button.view`);
  await driver.waitUntil(page, (selector) => {
    const place = document.querySelector(`${selector} div.view`);
    return place.dataset.shown !== undefined
      || place.querySelector('.status') === null
      && place.querySelector('p:not(.note)') !== null;
  }, entry);
  const cannotDraw = await page.$eval(`${entry} div.view`,
                                      (place) => place.dataset.shown === 'false');
  const captions = await page.$$eval(`${entry} figcaption`,
                                     (all) => all.map((one) => one.textContent));
  const repairs = runNative(native, viewInput).out.toString()
    .split('\n').filter((line) => line.startsWith(' *** Fixed')).length;
  const after = /^After: (\d+) faces? of (\d+) trimmed surfaces?, (\d+) repaired in orange\.$/
    .exec(captions[1] ?? '');
  const before = /^Before: (\d+) faces? of (\d+) trimmed surfaces?\.$/
    .exec(captions[0] ?? '');
  if (cannotDraw) {
    const said = await page.$eval(`${entry} div.view`, (place) => place.textContent);
    if (!said.includes('This browser cannot draw 3D here.')
        || await page.$(`${entry} button.view`) !== null) {
      failures.push(`without WebGL the view says ${said}`);
    }
  } else if (!after || after[1] !== after[2] || Number(after[3]) !== repairs
             || !before) {
    failures.push(`the model view says ${captions.join(' | ') || 'nothing'}`);
  }
  drawn = await page.$eval(`${entry} div.view`,
                           (place) => place.dataset.shown === 'true');
  const shot = process.env.SURFMEND_VIEW_SHOT;
  if (drawn && shot) {
    await (await page.$(`${entry} div.views`)).screenshot({ path: shot });
  }
  viewed = drawn ? 'the model view drawn'
    : cannotDraw ? 'no WebGL here, and the view says so'
      : 'the model view read but not drawn';
  // The first two workers were the repair worker and the page's-way ones.
  const viewProbes = (await Promise.all(probes)).slice(3);
  if ((browserName !== 'firefox' && !cannotDraw && viewProbes.length === 0)
      || viewProbes.some((got) => got === 'reached')) {
    failures.push('a request from the view worker: '
      + `${viewProbes.join(', ') || 'no view worker seen'}`);
  }
}

// A long run shows its bar moving and stops at once with its button,
// offering nothing; the file after it, in the same choice, still comes out
// whole from the worker that takes over.
if (capped !== '-') {
  const first = await entryCount();
  await driver.choose(page, [capped, inputs[0]]);
  await driver.waitUntil(page, (at) => {
    const bar = document.querySelectorAll('#results li')[at]?.querySelector('progress');
    return bar !== null && bar !== undefined && bar.value > 0;
  }, first);
  await page.click(`${entryAt(first)} button.stop`);
  await driver.waitUntil(page, (at) => {
    const entry = document.querySelectorAll('#results li')[at + 1];
    return entry !== undefined && entry.querySelector('.status') === null;
  }, first);
  const stopped = await page.$eval(entryAt(first), (item) => item.className);
  const offered = await page.$$(`${entryAt(first)} a.download`);
  if (stopped !== 'stopped' || offered.length !== 0) {
    failures.push(`a stopped run says ${stopped} and offers ${offered.length} downloads`);
  }
  const next = await page.$eval(entryAt(first + 1), (item) => item.className);
  const expected = runNative(native, inputs[0]);
  if (next !== (expected.output?.length > 0 ? 'repaired' : 'sound')) {
    failures.push(`the file after a stopped one says ${next}`);
  }
}

if (capped !== '-') {
  const entry = await repairInPage(capped);
  const shown = await page.$eval(`${entry} pre`, (pre) => pre.textContent);
  const lines = runNative(native, capped).err.toString().split('\n').length - 1;
  // 2,000 lines of each stream are kept.
  const omitted = lines - 2000;
  if (!shown.endsWith(`… and ${omitted} more lines not shown.`)) {
    failures.push(`the page shows no cap of ${omitted} lines for ${capped}`);
  }
}

// A fresh page with one repair, for the README.
const shown = await driver.newPage();
await shown.setViewport?.({ width: 900, height: 760 });
await shown.setViewportSize?.({ width: 900, height: 760 });
await shown.goto(url);
await driver.choose(shown, inputs[0]);
await driver.waitUntil(shown, () => {
  const entry = document.querySelector('#results li');
  return entry !== null && entry.querySelector('.status') === null;
}, 0);
await shown.screenshot({ path: screenshot });
await driver.close();
probeServer.close();
if (probesReached > 0) {
  failures.push(`the second server was reached ${probesReached} times`);
}

// The page's own objects (the workers' loaders) are no requests of the
// network.
const foreign = [...requests].filter((asked) => !asked.startsWith(`${origin}/`)
  && !asked.startsWith(`blob:${origin}/`));
if (foreign.length > 0) failures.push(`requests beyond the page: ${foreign}`);
if (failures.length > 0) {
  console.error(failures.join('\n'));
  process.exit(1);
}
console.log(`${browserName}: the page and surfmend agree on ${compared} files, `
  + `${downloaded} downloads compared; no request beyond ${requests.size} `
  + `of its own, none from its workers; ${viewed}`);
