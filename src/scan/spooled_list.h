#ifndef SURFMEND_SCAN_SPOOLED_LIST_H_
#define SURFMEND_SCAN_SPOOLED_LIST_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "io/scratch_store.h"

namespace surfmend {

// Room for lists that grow without bound: fixed chunks of one scratch store
// (made when the first chunk is taken), handed out and taken back, so that
// a chunk a printed report gave back holds the next report's items. Any
// failure of the store ends the run with the temporary-storage error.
class ChunkSpool {
 public:
  static constexpr std::size_t kChunkSize = 4096;

  ChunkSpool() = default;
  ChunkSpool(const ChunkSpool&) = delete;
  ChunkSpool& operator=(const ChunkSpool&) = delete;

  // A free chunk: its offset.
  std::int64_t take();
  void giveBack(std::int64_t chunk) { free.push_back(chunk); }
  void write(std::int64_t chunk, const char* data, std::size_t count);
  void read(std::int64_t chunk, char* data, std::size_t count);

 private:
  std::unique_ptr<ScratchStore> store;
  std::vector<std::int64_t> free;
  std::int64_t end = 0;
};

// A list of plain values that keeps at most one chunk of them in memory:
// the rest go, a chunk at a time, to a spool. Without a spool it is an
// ordinary list in memory. Movable, not copyable: it owns its chunks.
template <typename T>
class SpooledList {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  static constexpr std::size_t kPerChunk = ChunkSpool::kChunkSize / sizeof(T);

  explicit SpooledList(ChunkSpool* room = nullptr) : spool(room) {}
  SpooledList(std::initializer_list<T> items) {
    for (const T& item : items) append(item);
  }
  SpooledList(SpooledList&& other) noexcept { *this = std::move(other); }
  SpooledList& operator=(SpooledList&& other) noexcept {
    if (this != &other) {
      release();
      spool = std::exchange(other.spool, nullptr);
      chunks = std::exchange(other.chunks, {});
      tail = std::exchange(other.tail, {});
    }
    return *this;
  }
  SpooledList(const SpooledList&) = delete;
  SpooledList& operator=(const SpooledList&) = delete;
  ~SpooledList() { release(); }

  void append(const T& item) {
    tail.push_back(item);
    if (spool == nullptr || tail.size() < kPerChunk) return;
    const std::int64_t chunk = spool->take();
    spool->write(chunk, reinterpret_cast<const char*>(tail.data()),
                 tail.size() * sizeof(T));
    chunks.push_back(chunk);
    tail.clear();
  }

  std::size_t size() const { return chunks.size() * kPerChunk + tail.size(); }
  bool empty() const { return chunks.empty() && tail.empty(); }

  // Calls `visit` with each item in order.
  template <typename Visit>
  void forEach(Visit visit) const {
    std::array<T, kPerChunk> items{};
    for (const std::int64_t chunk : chunks) {
      spool->read(chunk, reinterpret_cast<char*>(items.data()),
                  items.size() * sizeof(T));
      for (const T& item : items) visit(item);
    }
    for (const T& item : tail) visit(item);
  }

  std::vector<T> toVector() const {
    std::vector<T> items;
    items.reserve(size());
    forEach([&items](const T& item) { items.push_back(item); });
    return items;
  }

 private:
  void release() {
    for (const std::int64_t chunk : chunks) spool->giveBack(chunk);
    chunks.clear();
  }

  ChunkSpool* spool = nullptr;
  std::vector<std::int64_t> chunks;  // Full ones, in order.
  std::vector<T> tail;
};

}  // namespace surfmend

#endif  // SURFMEND_SCAN_SPOOLED_LIST_H_
