#!/usr/bin/env bash
# The repaired files read by Open CASCADE's IGES reader, reported on their
# own (the tests are built when its headers are installed).
source "$(dirname "$0")/../lib/common.sh"
build=$(native_build)
ctest --test-dir "$build" --output-on-failure -L interop -V |
  grep -E "Open CASCADE read|tests passed|Failed|No tests"
