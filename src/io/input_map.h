#ifndef SURFMEND_IO_INPUT_MAP_H_
#define SURFMEND_IO_INPUT_MAP_H_

#include <array>
#include <cstdint>

#include "platform/file_map.h"

namespace surfmend {

// The input read in place through a read-only map (platform/file_map.h),
// with the process's share of it kept small at any size: the map is seen
// in chunks, and only the chunks read last stay in the process's memory
// (kChunksHeld of them); the others go back to the system's cache of the
// file, from which a later read brings them again. A reader that goes
// through the file in order has each chunk made ready in one call as it
// arrives; one that picks records here and there takes only the pages it
// reads. Not copyable: it owns the map.
class InputMap {
 public:
  static constexpr std::int64_t kChunk = std::int64_t{2} << 20;
  static constexpr int kChunksHeld = 8;

  enum class Reading { kInOrder, kHereAndThere };

  InputMap();
  InputMap(const InputMap&) = delete;
  InputMap& operator=(const InputMap&) = delete;

  // Maps the first `size` bytes of `fd`, a regular file; false when it
  // cannot be mapped, and the caller reads it as before.
  bool map(int fd, std::int64_t size);
  void unmap();
  bool mapped() const { return file.mapped(); }
  std::int64_t size() const { return file.size(); }

  // The bytes [offset, offset + count), which lie in the map. The pointer
  // stays good while the map lives; only what is read through it counts
  // as read.
  const char* bytes(std::int64_t offset, std::int64_t count, Reading reading) {
    if (offset / kChunk != lastChunk ||
        (offset + count - 1) / kChunk != lastChunk) {
      hold(offset, count, reading);
    }
    return file.data() + offset;
  }

 private:
  void hold(std::int64_t offset, std::int64_t count, Reading reading);
  void holdChunk(std::int64_t chunk, Reading reading);

  platform::FileMap file;
  // The chunks held, -1 for a free place, and when each was used last.
  std::array<std::int64_t, kChunksHeld> held{};
  std::array<std::uint64_t, kChunksHeld> lastUse{};
  std::uint64_t uses = 0;
  std::int64_t lastChunk = -1;
};

}  // namespace surfmend

#endif  // SURFMEND_IO_INPUT_MAP_H_
