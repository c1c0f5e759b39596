// The same for a CommonJS user: require() and its types.
import surfmend = require('surfmend');

export async function check(path: string): Promise<number> {
  const result = await surfmend.repair(path);
  return result.status + (result.output?.length ?? 0);
}
