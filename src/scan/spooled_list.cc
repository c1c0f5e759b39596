/*
 * Gives out chunks of one scratch store by offset, the one given back last going first. A chunk
 * must be taken before any read or write, since taking the first one creates the store.
 */
#include "scan/spooled_list.h"

namespace surfmend {

// Small buffers: a spool is read a chunk at a time.
constexpr std::size_t kSpoolBufferSize = std::size_t{16} * 1024;

std::int64_t ChunkSpool::take() {
  if (!free.empty()) {
    const std::int64_t chunk = free.back();
    free.pop_back();
    return chunk;
  }
  if (store == nullptr) {
    store = std::make_unique<ScratchStore>(kSpoolBufferSize);
    store->create();
  }
  // Fresh offsets run 0, 4096, 8192 and so on.
  const std::int64_t chunk = end;
  end += static_cast<std::int64_t>(kChunkSize);
  return chunk;
}

void ChunkSpool::write(std::int64_t chunk, const char* data,
                       std::size_t count) {
  store->seek(chunk);
  store->write(data, count);
}

void ChunkSpool::read(std::int64_t chunk, char* data, std::size_t count) {
  store->seek(chunk);
  static_cast<void>(store->read(data, count));
}

}  // namespace surfmend
