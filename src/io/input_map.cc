#include "io/input_map.h"

#include <algorithm>

namespace surfmend {
namespace {

// A page of the neighbouring chunks may have come in with a chunk's own
// (the system maps a few pages around each one read): those go with it.
constexpr std::int64_t kNeighbourPages = std::int64_t{64} << 10;

}  // namespace

InputMap::InputMap() { held.fill(-1); }

bool InputMap::map(int fd, std::int64_t size) {
  unmap();
  return file.map(fd, size);
}

void InputMap::unmap() {
  file.unmap();
  held.fill(-1);
  lastUse.fill(0);
  lastChunk = -1;
}

void InputMap::hold(std::int64_t offset, std::int64_t count, Reading reading) {
  const std::int64_t last =
      (offset + std::max<std::int64_t>(count, 1) - 1) / kChunk;
  for (std::int64_t chunk = offset / kChunk; chunk <= last; ++chunk) {
    holdChunk(chunk, reading);
  }
  // Only a range within one chunk may skip the look-up next time.
  lastChunk = offset / kChunk == last ? last : -1;
}

void InputMap::holdChunk(std::int64_t chunk, Reading reading) {
  std::size_t oldest = held[0] == lastChunk ? 1 : 0;
  for (std::size_t i = 0; i < held.size(); ++i) {
    if (held[i] == chunk) {
      lastUse[i] = ++uses;
      return;
    }
    // The chunk read last is in use, however long ago it was looked up.
    if (held[i] != lastChunk && lastUse[i] < lastUse[oldest]) oldest = i;
  }
  if (held[oldest] >= 0) {
    file.release(held[oldest] * kChunk - kNeighbourPages,
                 kChunk + 2 * kNeighbourPages);
  }
  held[oldest] = chunk;
  lastUse[oldest] = ++uses;
  if (reading == Reading::kInOrder) file.prepare(chunk * kChunk, kChunk);
}

}  // namespace surfmend
