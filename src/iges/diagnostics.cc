/*
 * Formats printf-style messages, with warnings and fatal errors going to stderr and progress to
 * stdout. After printing, fatal() calls endRun(1), while the other two return to their caller.
 */
#include "iges/diagnostics.h"

#include <cstdarg>
#include <cstdio>

namespace surfmend {

void fatal(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  std::vfprintf(stderr, format, arguments);
  va_end(arguments);
  endRun(1);
}

void warning(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  std::vfprintf(stderr, format, arguments);
  va_end(arguments);
}

void progress(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  std::vfprintf(stdout, format, arguments);
  va_end(arguments);
}

}  // namespace surfmend
