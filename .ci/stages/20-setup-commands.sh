#!/usr/bin/env bash
# The README's two set-up commands, exactly as written, in a fresh clone of
# what is committed, with warnings as errors: the demo must give the
# expected repair, the tests must pass. Its build is the native build of
# every later stage.
source "$(dirname "$0")/../lib/common.sh"
rm -rf "$clone"
ensure_clone
# The first two sh blocks of the set-up section, exactly as written.
readme_command() {
  awk -v want="$1" '/^## Set-up on a fresh machine/ { on = 1; next }
    on && /^## / { exit }
    on && /^```sh$/ { block++; inside = 1; next }
    inside && /^```$/ { inside = 0; next }
    inside && block == want { print }' "$root/README.md"
}
demo=$(readme_command 1)
tests=$(readme_command 2)
[ -n "$demo" ] && [ -n "$tests" ]
cd "$clone"
timed() {  # WHAT COMMAND
  local start=$SECONDS
  CXXFLAGS=-Werror bash -euo pipefail -c "$2"
  printf '%s: %s s\n' "$1" "$((SECONDS - start))"
}
timed "demo command" "$demo"
cmp build/bracket-fixed.igs tests/data/bracket.expected.igs
timed "test command" "$tests"
