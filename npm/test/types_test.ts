// The package's types as a TypeScript user meets them: tsc --noEmit.
import { repair, type RepairResult } from 'surfmend';

export async function check(bytes: Uint8Array): Promise<string> {
  const inMemory: RepairResult<Uint8Array> = await repair(bytes);
  const length: number | undefined = inMemory.output?.length;
  const toFile = await repair('in.igs', { output: 'out.igs' });
  const name: string | null = toFile.output;
  const status: number = toFile.status + inMemory.status;
  return `${length} ${name} ${status} ${inMemory.stdout} ${toFile.stderr}`;
}
