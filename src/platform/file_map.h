#ifndef SURFMEND_PLATFORM_FILE_MAP_H_
#define SURFMEND_PLATFORM_FILE_MAP_H_

#include <cstdint>

namespace surfmend::platform {

// A regular file mapped read-only, whole, as it was when mapped: its
// bytes read in place, with no system call and no copy. A file cut short
// while mapped would end the process with a fault at the first byte gone;
// onMapFault() turns that into an ordinary end of the run. Where the
// platform maps no files (Windows, WebAssembly) map() is always false and
// the caller reads as it would without one. Not copyable: it owns the map.
class FileMap {
 public:
  FileMap() = default;
  FileMap(const FileMap&) = delete;
  FileMap& operator=(const FileMap&) = delete;
  ~FileMap() { unmap(); }

  // Maps the first `size` bytes of `fd`, a regular file open for reading;
  // false when it cannot (an empty file, a file system without maps, no
  // room in the address space), and then nothing is mapped.
  bool map(int fd, std::int64_t size);
  void unmap();
  bool mapped() const { return base != nullptr; }
  const char* data() const { return base; }
  std::int64_t size() const { return length; }

  // Asks for the pages of [offset, offset + count) to be made ready to read
  // now, in one call, rather than one fault at a time.
  void prepare(std::int64_t offset, std::int64_t count) const;
  // Lets the pages of [offset, offset + count) go from this process: they
  // count no longer towards its memory, and a later read brings them back
  // from the system's cache of the file.
  void release(std::int64_t offset, std::int64_t count) const;

 private:
  const char* base = nullptr;
  std::int64_t length = 0;
};

// From now on a read of a mapped byte that the file no longer holds calls
// `handler`, which must be safe in a signal handler and must end the
// process; any other bus error goes where it went before: set this up
// after the handlers that should still see those.
void onMapFault(void (*handler)());

}  // namespace surfmend::platform

#endif  // SURFMEND_PLATFORM_FILE_MAP_H_
