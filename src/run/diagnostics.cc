/*
 * Turns printf-style calls into messages and delivers them to the installed sink, or to the
 * standard streams when there is none. warning(), fatal() and progress() share one path through
 * deliver(), which makes that choice; fatal() then empties the guarded output and ends the run.
 * The sink pointer is read without a lock, so it must not be changed while another thread reports.
 */
#include "run/diagnostics.h"

#include <array>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "platform/this_process.h"
#include "run/output_guard.h"

namespace surfmend {
namespace {

MessageSink* messageSink = nullptr;

enum class Kind { kWarning, kFatal, kProgress };

void printTo(std::FILE* stream, const char* format, va_list arguments) {
  // NOLINTNEXTLINE(clang-analyzer-valist.Uninitialized): callers va_start it.
  std::vfprintf(stream, format, arguments);
}

void passOn(Kind kind, std::string_view text) {
  switch (kind) {
    case Kind::kWarning:
      messageSink->warningText(text);
      break;
    case Kind::kFatal:
      messageSink->fatalText(text);
      break;
    case Kind::kProgress:
      messageSink->progressText(text);
      break;
  }
}

// Formats the message for the sink. Short messages, the out-of-memory one
// among them, need no allocation.
void sendTo(Kind kind, const char* format, va_list arguments) {
  std::array<char, 256> text{};
  va_list copy;
  // Formatting uses up a va_list, so the first attempt works on a copy and leaves arguments for
  // the second.
  va_copy(copy, arguments);
  // NOLINTNEXTLINE(clang-analyzer-valist.Uninitialized): callers va_start it.
  const int length = std::vsnprintf(text.data(), text.size(), format, copy);
  va_end(copy);
  if (length < 0) return;
  const auto size = static_cast<std::size_t>(length);
  // The length excludes the terminator: 255 characters still fit the 256 bytes, 256 do not.
  if (size < text.size()) {
    passOn(kind, {text.data(), size});
    return;
  }
  // One byte more for the terminator, dropped again below: 300 characters take a string of 301,
  // passed on as 300.
  std::string longer(size + 1, '\0');
  std::vsnprintf(longer.data(), longer.size(), format, arguments);
  longer.pop_back();
  passOn(kind, longer);
}

// To the sink when there is one, else to `stream`.
void deliver(Kind kind, std::FILE* stream, const char* format,
             va_list arguments) {
  if (messageSink != nullptr) {
    sendTo(kind, format, arguments);
  } else {
    printTo(stream, format, arguments);
  }
}

}  // namespace

void routeMessagesTo(MessageSink* sink) { messageSink = sink; }

void fatal(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  deliver(Kind::kFatal, stderr, format, arguments);
  va_end(arguments);
  // Reached after the message is out; a sink whose fatalText() does not return skips both this and
  // endRun().
  emptyGuardedOutput();
  endRun(1);
}

void warning(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  deliver(Kind::kWarning, stderr, format, arguments);
  va_end(arguments);
}

void progress(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  deliver(Kind::kProgress, stdout, format, arguments);
  va_end(arguments);
  if (messageSink == nullptr && platform::progressNeedsFlush()) {
    std::fflush(stdout);
  }
}

}  // namespace surfmend
