// Runs surfmend's WASI module on a command line, given exactly the folders
// of the files it names and nothing else: messages, exit status and output
// bytes are the native tool's, on this process's standard streams.

import { existsSync, statSync, unlinkSync } from 'node:fs';
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import process from 'node:process';

// `args` as surfmend takes them. Resolves to the exit status.
export async function runSurfmend(args) {
  const { WASI } = await import('node:wasi');
  // The module sees names with forward slashes, on Windows too.
  const names = args.map((name) =>
    process.platform === 'win32' ? name.replaceAll('\\', '/') : name);

  // Each named file's folder, under the name it was given in, so that the
  // tool reads and reports every name as it was typed.
  const preopens = {};
  for (const name of names) {
    if (name === '-' || name === '') continue;
    const folder = path.posix.dirname(name);
    const onDisk = path.resolve(folder);
    if (existsSync(onDisk) && statSync(onDisk).isDirectory()) {
      preopens[folder] = onDisk;
    }
  }
  // Scratch files go beside the output, unnamed once open.
  const files = names.filter((name) => name !== '-');
  const scratch = files.length > 0
    ? path.posix.dirname(files[files.length - 1]) : '.';

  // An output that did not exist before stays absent after a failed run,
  // as with the native tool, which writes a new file beside it.
  const output = files.length === 2 ? path.resolve(files[1]) : null;
  const outputExisted = output !== null && existsSync(output);

  const wasi = new WASI({
    version: 'preview1',
    args: ['surfmend', ...names],
    env: preopens[scratch] !== undefined ? { TMPDIR: scratch } : {},
    preopens,
    returnOnExit: true,
  });
  const module = await WebAssembly.compile(
    await readFile(new URL('../surfmend.wasm', import.meta.url)));
  const instance = await WebAssembly.instantiate(module, wasi.getImportObject());
  const status = wasi.start(instance);
  if (status !== 0 && output !== null && !outputExisted &&
      existsSync(output) && statSync(output).size === 0) {
    unlinkSync(output);
  }
  return status;
}
