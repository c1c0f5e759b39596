// surfmend: repairs IGES trimmed surfaces (entity 144) whose outer-boundary
// flag says none while the pointer still names one.

export interface RepairOptions {
  // Where the repaired file goes, as the command's second name: written
  // only when the run succeeds, and an output that holds data is never
  // replaced by an empty result. Without it, the result comes back as
  // bytes.
  output?: string;
}

export interface RepairResult<Output> {
  // The command's exit status: 0 when the run succeeded.
  status: number;
  // What the command printed: progress on stdout, the banner, warnings
  // and errors on stderr.
  stdout: string;
  stderr: string;
  // On success, the repaired file's bytes (empty when there was nothing
  // to repair: keep the input as it is) or the output's path; else null.
  output: Output | null;
}

// Runs surfmend on `input`, a path or the file's bytes.
export function repair(
  input: Uint8Array | string,
  options: RepairOptions & { output: string },
): Promise<RepairResult<string>>;
export function repair(
  input: Uint8Array | string,
  options?: RepairOptions,
): Promise<RepairResult<Uint8Array>>;
