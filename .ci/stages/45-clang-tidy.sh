#!/usr/bin/env bash
# clang-tidy over the sources (with the static analyzer) and the tests, on
# the native build's compile commands. .ci/run starts it beside the stages
# that leave a core idle. A file unchanged since it last passed, with all
# it includes, is not analysed again (the notes live in the user's cache).
source "$(dirname "$0")/../lib/common.sh"
native_build >/dev/null
cd "$clone"
# The files this build compiles: those of other platforms (Windows' own,
# the desktop programs) have no compile command here.
/usr/bin/python3 -c '
import json, os, sys
files = {os.path.relpath(e["file"]) for e in json.load(open("build/compile_commands.json"))}
for f in sorted(files):
    if f.startswith(("src/", "tests/")) and not f.startswith("tests/interop/"):
        sys.stdout.write(f + "\0")' |
  nice /usr/bin/python3 "$root/.ci/lib/clang_tidy_cached.py" build \
    "$cache/clang-tidy" "$jobs"
echo "clang-tidy found nothing"
