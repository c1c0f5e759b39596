#!/usr/bin/env bash
# Every test again under AddressSanitizer and UndefinedBehaviorSanitizer.
source "$(dirname "$0")/../lib/common.sh"
ensure_clone
cmake -S "$clone" -B "$ci/sanitize" -DSURFMEND_WARNINGS_AS_ERRORS=ON \
  -DSURFMEND_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build "$ci/sanitize"
# A sanitizer report must never pass for the tool's own status 1.
ASAN_OPTIONS=exitcode=86:detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1 \
  ctest --test-dir "$ci/sanitize" --output-on-failure --no-tests=error
