#!/usr/bin/env bash
# The README's set-up commands, exactly as written, in a fresh clone of
# what is committed, with warnings as errors: the demo must give the
# expected repair, the tests must pass. Its build is the native build of
# every later stage.
source "$(dirname "$0")/../lib/common.sh"
rm -rf "$clone"
ensure_clone
# The quick start's build and first run, as its console block shows them
# (the package manager's line is stage 00's), and the sh block of Tests.
readme_demo() {
  awk '/^## Quick start/ { on = 1; next } on && /^## / { exit }
    on && /^\$ cmake / { print substr($0, 3) }
    on && /^\$ \.\/build\/surfmend / { print substr($0, 3); exit }' \
    "$root/README.md"
}
readme_tests() {
  awk '/^## Tests/ { on = 1; next } on && /^## / { exit }
    on && /^```sh$/ { inside = 1; next } inside && /^```$/ { exit }
    inside { print }' "$root/README.md"
}
demo=$(readme_demo)
tests=$(readme_tests)
[ -n "$demo" ] && [ -n "$tests" ]
cd "$clone"
timed() {  # WHAT COMMAND
  local start=$SECONDS
  CXXFLAGS=-Werror bash -euo pipefail -c "$2"
  printf '%s: %s s\n' "$1" "$((SECONDS - start))"
}
timed "demo command" "$demo"
cmp fixed.igs tests/data/bracket.expected.igs
timed "test command" "$tests"
