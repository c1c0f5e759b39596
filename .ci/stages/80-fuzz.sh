#!/usr/bin/env bash
# 60 seconds of fuzzing (fuzz/run.sh); any finding fails.
source "$(dirname "$0")/../lib/common.sh"
ensure_clone
(cd "$clone" && fuzz/run.sh 60 2>&1 | tail -n 8)
if [ -n "$(ls -A "$clone/build-fuzz/findings" 2>/dev/null)" ]; then
  echo "the fuzzer found inputs that crash, leak or hang:" >&2
  ls -l "$clone/build-fuzz/findings" >&2
  exit 1
fi
