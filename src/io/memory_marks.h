#ifndef SURFMEND_IO_MEMORY_MARKS_H_
#define SURFMEND_IO_MEMORY_MARKS_H_

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#define SURFMEND_MARKS_MEMORY 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SURFMEND_MARKS_MEMORY 1
#endif
#endif

#if defined(SURFMEND_MARKS_MEMORY)
#include <sanitizer/asan_interface.h>
#endif

namespace surfmend {

// Marks the part of a buffer that holds no data yet, so that
// AddressSanitizer reports a read of it as it reports one past the
// allocation; a scan that looks a byte too far is then caught in the
// sanitizer build. Nothing in other builds.
inline void markUnfilled([[maybe_unused]] const char* at,
                         [[maybe_unused]] std::size_t size) {
#if defined(SURFMEND_MARKS_MEMORY)
  ASAN_POISON_MEMORY_REGION(at, size);
#endif
}

// Makes that part usable again, before data goes into it.
inline void markFillable([[maybe_unused]] const char* at,
                         [[maybe_unused]] std::size_t size) {
#if defined(SURFMEND_MARKS_MEMORY)
  ASAN_UNPOISON_MEMORY_REGION(at, size);
#endif
}

}  // namespace surfmend

#endif  // SURFMEND_IO_MEMORY_MARKS_H_
