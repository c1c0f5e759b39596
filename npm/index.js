// surfmend as a function: repair(input, options) runs the command on a
// file or on bytes and resolves to what it said and wrote (index.d.ts).
// Each run is a Node process of its own, started from an argument vector:
// its streams are captured whole, and nothing of the WebAssembly runtime
// lives in the caller's process. Bytes, and an output not asked for, stay
// in a folder of their own in the system's temporary folder for the run.

import { execFile } from 'node:child_process';
import { mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import process from 'node:process';
import { fileURLToPath } from 'node:url';

const command = fileURLToPath(new URL('./bin/surfmend.js', import.meta.url));

// The command's status and streams. A command that could not start, or
// that a signal ended, is an error, not a status.
function run(infile, outfile) {
  return new Promise((resolve, reject) => {
    execFile(process.execPath, [command, infile, outfile],
      { encoding: 'utf8', maxBuffer: Infinity, windowsHide: true },
      (error, stdout, stderr) => {
        if (error !== null && typeof error.code !== 'number') {
          reject(error);
          return;
        }
        resolve({ status: error === null ? 0 : error.code, stdout, stderr });
      });
  });
}

export async function repair(input, options = {}) {
  if (typeof input !== 'string' && !(input instanceof Uint8Array)) {
    throw new TypeError('repair() takes a path or a Uint8Array');
  }
  const work = await mkdtemp(path.join(tmpdir(), 'surfmend-'));
  try {
    let infile = input;
    if (input instanceof Uint8Array) {
      infile = path.join(work, 'input.igs');
      await writeFile(infile, input);
    }
    const outfile = options.output ?? path.join(work, 'output.igs');
    const { status, stdout, stderr } = await run(infile, outfile);
    let output = null;
    if (status === 0) {
      output = options.output !== undefined
        ? options.output : new Uint8Array(await readFile(outfile));
    }
    return { status, stdout, stderr, output };
  } finally {
    await rm(work, { recursive: true, force: true });
  }
}
