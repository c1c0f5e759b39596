#ifndef SURFMEND_IO_ALIGNED_BUFFER_H_
#define SURFMEND_IO_ALIGNED_BUFFER_H_

#include <cstddef>
#include <memory>

#include "io/memory_marks.h"

namespace surfmend {

// A heap buffer whose first byte lies on a page boundary. The kernel copies
// between the page cache and a buffer at full speed only when both share
// their alignment; a buffer from the plain allocator starts 16 bytes past a
// boundary, which makes every read and write of a large file a quarter
// slower. Left uninitialised: pages never used are never touched.
// Move-only, like the storage it owns.
class AlignedBuffer {
 public:
  static constexpr std::size_t kAlignment = 4096;

  explicit AlignedBuffer(std::size_t size) : storage(allocate(size)) {
    void* start = storage.get();
    std::size_t space = size + kAlignment - 1;
    first = static_cast<char*>(std::align(kAlignment, size, start, space));
    // The slack on either side is no part of the buffer.
    markUnfilled(storage.get(),
                 static_cast<std::size_t>(first - storage.get()));
    markUnfilled(first + size, space - size);
  }

  char* get() const { return first; }
  char& operator[](std::size_t index) const { return first[index]; }

 private:
  static std::unique_ptr<char[]> allocate(std::size_t size) {
#if defined(__cpp_lib_smart_ptr_for_overwrite)
    return std::make_unique_for_overwrite<char[]>(size + kAlignment - 1);
#else
    // The WebAssembly toolchains' libc++ lacks it: zeroed, then.
    return std::make_unique<char[]>(size + kAlignment - 1);
#endif
  }

  std::unique_ptr<char[]> storage;
  char* first = nullptr;
};

}  // namespace surfmend

#endif  // SURFMEND_IO_ALIGNED_BUFFER_H_
