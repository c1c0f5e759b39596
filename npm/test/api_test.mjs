// The package as a library, both ways it can be loaded: repair() on bytes
// and on a path gives what the native tool gives on the same file, its
// status, both streams and the output's bytes.
// Usage: node api_test.mjs NATIVE_SURFMEND FILE...   (run where the package
// is installed, so that 'surfmend' names it)

import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import path from 'node:path';
import process from 'node:process';

import * as esm from 'surfmend';

const cjs = createRequire(path.join(process.cwd(), 'package.json'))('surfmend');
const [native, ...inputs] = process.argv.slice(2);
const work = mkdtempSync(path.join(tmpdir(), 'surfmend-api-'));

function nativeRun(input) {
  const output = path.join(work, 'native.igs');
  rmSync(output, { force: true });
  const run = spawnSync(native, [input, output], { encoding: 'utf8' });
  return {
    status: run.status,
    stdout: run.stdout,
    stderr: run.stderr,
    output: existsSync(output) ? readFileSync(output) : null,
  };
}

function same(got, expected, what) {
  assert.equal(got.status, expected.status, `${what}: status`);
  assert.equal(got.stdout, expected.stdout, `${what}: stdout`);
  assert.equal(got.stderr, expected.stderr, `${what}: stderr`);
}

let compared = 0;
try {
  for (const input of inputs) {
    const expected = nativeRun(input);
    for (const [way, surfmend] of [['import', esm], ['require', cjs]]) {
      const what = `${way}, ${path.basename(input)}`;
      const fromBytes = await surfmend.repair(readFileSync(input));
      same(fromBytes, expected, `${what}, bytes`);
      if (expected.status === 0) {
        assert.ok(fromBytes.output instanceof Uint8Array, `${what}: bytes`);
        assert.ok(Buffer.from(fromBytes.output).equals(expected.output),
          `${what}: the output's bytes`);
      } else {
        assert.equal(fromBytes.output, null, `${what}: no output`);
      }
      const output = path.join(work, 'api.igs');
      rmSync(output, { force: true });
      const fromPath = await surfmend.repair(input, { output });
      same(fromPath, expected, `${what}, path`);
      assert.equal(fromPath.output, expected.status === 0 ? output : null);
      assert.equal(existsSync(output), expected.output !== null,
        `${what}: the output file exists as the native one does`);
      if (expected.output !== null) {
        assert.ok(readFileSync(output).equals(expected.output),
          `${what}: the output file's bytes`);
      }
      compared += 1;
    }
  }
  await assert.rejects(esm.repair(42), TypeError);
} finally {
  rmSync(work, { recursive: true, force: true });
}
console.log(`repair() by import and by require agrees with surfmend on ` +
  `${compared / 2} files, from bytes and from a path`);
