#include "run/diagnostics.h"

#include <array>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>

#include "platform/files.h"
#include "platform/this_process.h"
#include "run/output_guard.h"

namespace surfmend {
namespace {

MessageSink* messageSink = nullptr;

enum class Kind { kWarning, kFatal, kProgress };

// The messages held: each its kind's letter, its text and a NUL (no
// formatted message holds a NUL).
struct Held {
  void (*settle)() = nullptr;
  std::string text;
};
Held held;
// Messages that went out, and how many of those to come are still to be
// dropped.
long shown = 0;
long toDrop = 0;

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

std::string formatted(const char* format, va_list arguments) {
  va_list copy;
  va_copy(copy, arguments);
  // NOLINTNEXTLINE(clang-analyzer-valist.Uninitialized): callers va_start it.
  const int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (length <= 0) return {};
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), format, arguments);
  text.pop_back();
  return text;
}

char letterOf(Kind kind) { return kind == Kind::kProgress ? 'p' : 'w'; }

// Whether the message waits with the held ones: settles them first when
// it would make them too many.
bool heldBack(Kind kind, const char* format, va_list arguments) {
  if (held.settle == nullptr) return false;
  va_list copy;
  va_copy(copy, arguments);
  const std::string text = formatted(format, copy);
  va_end(copy);
  if (kind != Kind::kFatal && held.text.size() + text.size() + 2 <= kMostHeld) {
    held.text += letterOf(kind);
    held.text += text;
    held.text += '\0';
    return true;
  }
  held.settle();
  releaseMessages();
  return false;
}

// To the sink when there is one, else to `stream`.
void deliver(Kind kind, std::FILE* stream, const char* format,
             va_list arguments) {
  if (messageSink != nullptr) {
    sendTo(kind, format, arguments);
    return;
  }
  if (heldBack(kind, format, arguments)) return;
  if (toDrop > 0) {
    --toDrop;
    return;
  }
  ++shown;
  printTo(stream, format, arguments);
}

}  // namespace

void routeMessagesTo(MessageSink* sink) { messageSink = sink; }

void holdMessages(void (*settle)()) {
  held.settle = settle;
  held.text.clear();
}

bool messagesHeld() { return held.settle != nullptr; }

void releaseMessages() {
  if (held.settle == nullptr) return;
  held.settle = nullptr;
  const std::string text = std::move(held.text);
  held.text.clear();
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\0', at);
    const char* const message = text.c_str() + at + 1;
    if (text[at] == 'p') {
      progress("%s", message);
    } else {
      warning("%s", message);
    }
    at = end + 1;
  }
  // Nothing may wait in stdio's buffer where the run can end from a signal
  // handler (see app/mend.cc).
  std::fflush(stdout);
}

void startMessagesOver() {
  held.settle = nullptr;
  held.text.clear();
  toDrop = shown;
  shown = 0;
}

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
