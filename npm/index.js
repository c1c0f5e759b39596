// surfmend as a function: repair(input, options) runs the tool on a file
// or on bytes and resolves to what it said and wrote, as the command would
// (see index.d.ts). Bytes, and an output not asked for, live in a folder
// of their own in the system's temporary folder for the run.

import { mkdtemp, open, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';

import { runSurfmend } from './lib/wasi-run.js';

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
    const outName = path.join(work, 'stdout');
    const errName = path.join(work, 'stderr');
    const out = await open(outName, 'w');
    const err = await open(errName, 'w');
    let status;
    try {
      status = await runSurfmend([infile, outfile],
        { stdout: out.fd, stderr: err.fd });
    } finally {
      await out.close();
      await err.close();
    }
    const stdout = await readFile(outName, 'utf8');
    const stderr = await readFile(errName, 'utf8');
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
