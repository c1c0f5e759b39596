// The page's worker: repairs each file it is sent, each in a fresh module
// instance, reading the file in slices, and answers with what came of it.
import createSurfmend from './surfmend.mjs';
import { repairFile } from './repair.js';

const kSlice = 8 * 1024 * 1024;

async function* slicesOf(file) {
  for (let at = 0; at < file.size; at += kSlice) {
    yield new Uint8Array(await file.slice(at, at + kSlice).arrayBuffer());
  }
}

self.onmessage = async ({ data: { id, file } }) => {
  try {
    const progress = (done) => self.postMessage({ id, progress: done });
    const result = await repairFile(createSurfmend, {}, file.name,
                                    slicesOf(file), { size: file.size, progress });
    const transfer = result.output ? [result.output.buffer] : [];
    self.postMessage({ id, ...result }, transfer);
  } catch (error) {
    self.postMessage({ id, failure: String(error) });
  }
};
