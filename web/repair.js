// One run of surfmend on one file, in a module instance of its own, as the
// page's worker and the tests make it: the file's bytes go into the
// module's memory-backed file system in slices, the tool runs as on the
// command line, and what it printed, its status and its output come back.

// At most this many lines of each stream are kept; the rest are counted.
export const kKeptLines = 2000;

// Lines printed to one stream, the first kKeptLines of them kept.
class CappedLines {
  constructor() {
    this.lines = [];
    this.omitted = 0;
  }
  add(line) {
    if (this.lines.length < kKeptLines) {
      this.lines.push(line);
    } else {
      this.omitted += 1;
    }
  }
}

// The name the repaired file is offered under: NAME.repaired.EXT.
export function repairedName(name) {
  const dot = name.lastIndexOf('.');
  if (dot <= 0) return `${name}.repaired`;
  return `${name.slice(0, dot)}.repaired${name.slice(dot)}`;
}

// The warning among surfmend's `lines` (its standard error) that says the
// file does not read as a whole IGES file, or null: one that ends without
// a Terminate line, or whose Global section gives no delimiters (a text,
// an image, an archive). surfmend-scan calls such a file damaged.
export function damageOf(lines) {
  const broken = /^Warning, line \d+ does not continue the file's sections; it and the lines after it are not read\.$/;
  return lines.find((line) =>
    line.startsWith('Error -- problem with global parameters -- ')
    || line === 'Warning, the file ends without a Terminate line; it may have been cut short.'
    || broken.test(line)) ?? null;
}

// Runs surfmend on `name`, whose bytes `slices` yields (an async iterable
// of Uint8Array), with `createSurfmend` (the module's factory) and its
// `options` (wasmBinary in tests). Returns { status, out, err, output }:
// the exit status, both streams as CappedLines, and the output's bytes
// (empty when nothing needed the repair, null when none was written).
// `progress`, when given, hears how far the run is, from 0 to 1: the
// first half as the input is read in, the second as the output is
// written, measured against the input's size.
export async function repairFile(createSurfmend, options, name, slices,
                                 { size = 0, progress = () => {} } = {}) {
  const out = new CappedLines();
  const err = new CappedLines();
  let status = null;
  const module = await createSurfmend({
    ...options,
    noInitialRun: true,
    print: (line) => out.add(line),
    printErr: (line) => err.add(line),
    quit: (code, thrown) => {
      status = code;
      throw thrown;
    },
  });
  const { FS } = module;
  // A name that begins with "-" would read as an option.
  const input = name.startsWith('-') ? `./${name}` : name;
  const stream = FS.open(input, 'w');
  let read = 0;
  for await (const slice of slices) {
    FS.write(stream, slice, 0, slice.length);
    read += slice.length;
    if (size > 0) progress(0.5 * Math.min(read / size, 1));
  }
  FS.close(stream);
  const outputName = repairedName(input);
  // The output's bytes as the tool writes them, heard through the file
  // system's write, a step of a hundredth at a time.
  const write = FS.write;
  let written = 0;
  let told = 0;
  FS.write = (target, buffer, offset, length, position, canOwn) => {
    const count = write(target, buffer, offset, length, position, canOwn);
    if (size > 0 && target.path?.endsWith(`/${outputName}`)) {
      written += count;
      const now = Math.floor(100 * Math.min(written / size, 1));
      if (now > told) {
        told = now;
        progress(0.5 + now / 200);
      }
    }
    return count;
  };
  try {
    const returned = module.callMain([input, outputName]);
    if (status === null) status = returned;
  } catch (thrown) {
    if (status === null) throw thrown;
  }
  // The input's copy goes before the output is read: memory for one file.
  FS.unlink(input);
  // The module writes its output in place, made when the run began: a run
  // that failed has written none, as the native tool leaves none.
  let output = null;
  if (FS.analyzePath(outputName).exists) {
    if (status === 0) output = FS.readFile(outputName);
    FS.unlink(outputName);
  }
  return { status, out, err, output };
}
