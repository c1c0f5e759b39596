#!/usr/bin/env bash
# valgrind's memcheck over the fixtures, the corpus and a generated file.
source "$(dirname "$0")/../lib/common.sh"
build=$(native_build)
"$root/tests/valgrind_corpus.sh" "$build/surfmend" \
  "$build/surfmend_generate_iges" "$clone"
