// The native tool on a copy of an input under the same name, in a folder
// of its own, as the page names it: what it printed, its status and the
// output it wrote (null when none).
import { spawnSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdtempSync, readFileSync, rmSync }
  from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';

// The page's own rule (web/repair.js): NAME.repaired.EXT.
function repairedName(name) {
  const dot = name.lastIndexOf('.');
  if (dot <= 0) return `${name}.repaired`;
  return `${name.slice(0, dot)}.repaired${name.slice(dot)}`;
}

export function runNative(native, input) {
  const folder = mkdtempSync(path.join(tmpdir(), 'surfmend-page-'));
  try {
    const name = path.basename(input);
    copyFileSync(input, path.join(folder, name));
    const argument = name.startsWith('-') ? `./${name}` : name;
    const output = repairedName(argument);
    const run = spawnSync(path.resolve(native), [argument, output],
      { cwd: folder, stdio: ['ignore', 'pipe', 'pipe'], maxBuffer: 2 ** 30 });
    const written = path.join(folder, output);
    return {
      status: run.status, out: run.stdout, err: run.stderr,
      output: existsSync(written) ? readFileSync(written) : null,
    };
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}
