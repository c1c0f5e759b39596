#!/usr/bin/env bash
# Prints the install folder of GoogleTest cross-built with TOOLCHAIN (a file
# under cmake/), building it first when this machine has none yet. The
# builds live outside the clone, one per compiler and GoogleTest version,
# so that every stage and every CI run on the machine reuses them.
# Usage: .ci/lib/cross_gtest.sh cmake/mingw-w64-x86_64.cmake
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
toolchain=$root/$1
compiler=$(sed -n 's/^set(CMAKE_CXX_COMPILER \([^)]*\))/\1/p' "$toolchain")
key=$( { "$compiler" --version | head -n 1
         dpkg-query -W -f '${Version}' googletest 2>/dev/null || true
         cat "$toolchain"; } | sha256sum | cut -c1-16)
cache=${SURFMEND_CI_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/surfmend-ci}
install=$cache/gtest-$compiler-$key
if [ ! -f "$install/lib/cmake/GTest/GTestConfig.cmake" ]; then
  mkdir -p "$cache"
  build=$(mktemp -d "$cache/build.XXXXXX")
  cmake -S /usr/src/googletest -B "$build" \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DBUILD_GMOCK=OFF -DCMAKE_INSTALL_PREFIX="$install.partial" >/dev/null
  cmake --build "$build" -j "$(nproc)" >/dev/null
  rm -rf "$install.partial"
  cmake --install "$build" >/dev/null
  rm -rf "$build" "$install"
  # Whole or not at all: a build cut short leaves no half-made cache.
  mv "$install.partial" "$install"
fi
echo "$install"
