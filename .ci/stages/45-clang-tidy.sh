#!/usr/bin/env bash
# clang-tidy over the sources (with the static analyzer) and the tests, on
# the native build's compile commands. .ci/run starts it beside the stages
# that leave a core idle.
source "$(dirname "$0")/../lib/common.sh"
native_build >/dev/null
# Tests build strings for messages and command lines freely. The static
# analyzer checks the tool's own code; over the tests it spent four fifths
# of the time in GoogleTest's macro expansions. The reserved-identifier
# check, an eighth of each test's time, looks mostly at the system's
# headers that the tests include; the tool's own files keep it.
cd "$clone"
# The files this build compiles: those of other platforms (Windows' own,
# the desktop programs) have no compile command here.
/usr/bin/python3 -c '
import json, os, sys
files = {os.path.relpath(e["file"]) for e in json.load(open("build/compile_commands.json"))}
for f in sorted(files):
    if f.startswith(("src/", "tests/")) and not f.startswith("tests/interop/"):
        sys.stdout.write(f + "\0")' |
  nice xargs -0 -n 4 -P "$jobs" sh -c '
    for f; do
      case "$f" in
        *_test.cc|tests/*)
          clang-tidy -p build --quiet --extra-arg=-Wno-unknown-warning-option \
            --checks=-performance-inefficient-string-concatenation,-clang-analyzer-*,-bugprone-reserved-identifier \
            "$f" ;;
        *) clang-tidy -p build --quiet --extra-arg=-Wno-unknown-warning-option "$f" ;;
      esac || exit 255
    done' sh 2>&1 |
  { grep -v -E 'warnings generated|Suppressed|header-filter' || true; }
echo "clang-tidy found nothing"
