// The page's repair, run in Node as the page's worker runs it (the same
// module and repair.js), against the native tool on the same files: the
// same status, the same messages on each stream and the same output bytes.
// Usage: node compare.mjs PAGE_FOLDER NATIVE_SURFMEND INPUT...
import { readFileSync } from 'node:fs';
import path from 'node:path';

import { runNative } from './native.mjs';

const [page, nativeName, ...inputs] = process.argv.slice(2);
const native = path.resolve(nativeName);
// The module is built for a worker: Node stands in for one.
globalThis.importScripts = () => {};
globalThis.self = { location: { href: `file://${path.resolve(page)}/` } };
const { default: createSurfmend } =
  await import(path.resolve(page, 'surfmend.mjs'));
const { kKeptLines, repairFile } =
  await import(path.resolve(page, 'repair.js'));
const wasmBinary = readFileSync(path.resolve(page, 'surfmend.wasm'));

async function* wholeFile(input) {
  yield new Uint8Array(readFileSync(input));
}

const text = (lines) => lines.lines.map((line) => `${line}\n`).join('');
// The native stream as the page keeps it: its first kKeptLines lines, and
// how many more there were.
function capped(bytes) {
  const lines = bytes.toString('utf8').split('\n');
  lines.pop();  // After the last line end.
  const kept = lines.slice(0, kKeptLines);
  return {
    text: Buffer.from(kept.map((line) => `${line}\n`).join('')),
    omitted: lines.length - kept.length,
  };
}
let compared = 0;
let repaired = 0;
let mostOmitted = 0;
for (const input of inputs) {
  const expected = runNative(native, input);
  const got = await repairFile(createSurfmend, { wasmBinary },
                               path.basename(input), wholeFile(input));
  const differences = [];
  if (got.status !== expected.status) differences.push('status');
  for (const stream of ['out', 'err']) {
    const wanted = capped(expected[stream]);
    if (!Buffer.from(text(got[stream])).equals(wanted.text) ||
        got[stream].omitted !== wanted.omitted) {
      differences.push(`std${stream}`);
    }
  }
  const sameOutput = (got.output === null && expected.output === null) ||
    (got.output !== null && expected.output !== null &&
     Buffer.from(got.output).equals(expected.output));
  if (!sameOutput) differences.push('output');
  if (differences.length > 0) {
    console.error(`the page and surfmend differ on ${input}: ${differences.join(', ')}`);
    process.exit(1);
  }
  compared += 1;
  if (got.output && got.output.length > 0) repaired += 1;
  mostOmitted = Math.max(mostOmitted, got.err.omitted);
}
console.log(`the page and surfmend agree on ${compared} files, ${repaired} of them repaired; `
  + `at most ${mostOmitted} warnings left out of one page`);
