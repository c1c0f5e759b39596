/*
 * Formats printf-style messages, failures and warnings to standard error and progress to standard
 * output; a fatal one also ends the run.
 */
#include "io/diagnostics.h"

#include <cstdarg>
#include <cstdio>

#include "io/output_guard.h"
#include "io/platform.h"

namespace surfmend {
namespace {

void printTo(std::FILE* stream, const char* format, va_list arguments) {
  // NOLINTNEXTLINE(clang-analyzer-valist.Uninitialized): callers va_start it.
  std::vfprintf(stream, format, arguments);
}

}  // namespace

void fatal(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  printTo(stderr, format, arguments);
  va_end(arguments);
  // Has to precede endRun(), which does not return.
  emptyGuardedOutput();
  endRun(1);
}

void warning(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  printTo(stderr, format, arguments);
  va_end(arguments);
}

void progress(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  printTo(stdout, format, arguments);
  va_end(arguments);
  // The result is ignored, so a failed flush loses the message but not the run.
  if (platform::progressNeedsFlush()) std::fflush(stdout);
}

}  // namespace surfmend
