// The WebAssembly side of replacement.h: the output is always written in
// place. A browser's file is handed over only once it is whole, and WASI
// gives no way to give a file a name in one step over another.

#include "platform/replacement.h"

namespace surfmend::platform {

Replacement::~Replacement() = default;

Replacement::Route Replacement::create(const char* /*name*/) {
  return Route::kInPlace;
}

Replacement::Route Replacement::createInMirror(const char* /*root*/,
                                               const char* /*relative*/,
                                               const char* /*name*/) {
  return Route::kRefused;
}

bool Replacement::nameHoldsData() const { return false; }

bool Replacement::install() { return false; }

void Replacement::discard() {}

void Replacement::discardCurrent() {}

void Replacement::forget() {}

}  // namespace surfmend::platform
