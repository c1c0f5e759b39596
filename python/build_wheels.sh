#!/usr/bin/env bash
# Builds the Python wheels, each with the static binaries of its platform:
#   surfmend-VERSION-py3-none-manylinux2014_x86_64.whl
#   surfmend-VERSION-py3-none-manylinux2014_aarch64.whl
#   surfmend-VERSION-py3-none-win_amd64.whl
# into OUTDIR, with Debian's Python and no network
# (/usr/bin/python3 -m build --wheel --no-isolation; apt-get install
# python3-build python3-wheel python3-setuptools). The binaries are built
# here, static, unless a build folder that holds them is named:
#   SURFMEND_LINUX_BUILD    a -DSURFMEND_STATIC=ON build for x86-64
#   SURFMEND_AARCH64_BUILD  the linux-aarch64 preset's build
#   SURFMEND_WINDOWS_BUILD  the windows preset's build
# The cross builds need g++-aarch64-linux-gnu and g++-mingw-w64-x86-64-posix.
# Usage: python/build_wheels.sh OUTDIR
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 OUTDIR" >&2; exit 2; }
mkdir -p "$1"
out=$(cd "$1" && pwd)
cd "$(dirname "$0")/.."
root=$PWD
version=$(sed -n 's/^project(surfmend VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "no version in CMakeLists.txt" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# BUILD_DIR NAME CMAKE_OPTION...: the build folder given, or a new one.
binaries() {
  local given=$1 name=$2
  shift 2
  if [ -n "$given" ]; then
    echo "$given"
    return
  fi
  local dir=$root/build-wheel-$name
  cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=Release \
    -DSURFMEND_STATIC=ON -DSURFMEND_BUILD_TESTS=OFF "$@" >/dev/null
  cmake --build "$dir" -j "$(nproc)" --target surfmend surfmend-scan >/dev/null
  echo "$dir"
}

# PLATFORM_TAG BUILD_DIR SUFFIX STRIP
wheel() {
  local tag=$1 dir=$2 suffix=$3 strip=$4
  local stage=$work/$tag
  mkdir -p "$stage"
  cp -R "$root/python/pyproject.toml" "$root/python/setup.py" \
    "$root/python/surfmend" "$stage/"
  cp "$root/README.md" "$root/LICENSE" "$stage/"
  rm -rf "$stage/surfmend/__pycache__"
  # Read at import, instead of asking the installed metadata every time.
  printf '"""Written by build_wheels.sh."""\n\n__version__ = "%s"\n' "$version" \
    >"$stage/surfmend/_version.py"
  mkdir -p "$stage/surfmend/bin"
  for program in surfmend surfmend-scan; do
    install -m 755 "$dir/$program$suffix" "$stage/surfmend/bin/"
    "$strip" "$stage/surfmend/bin/$program$suffix"
  done
  (cd "$stage" && SURFMEND_VERSION=$version SURFMEND_WHEEL_PLATFORM=$tag \
    /usr/bin/python3 -m build --wheel --no-isolation --outdir "$out" \
    >"$work/$tag.log" 2>&1) || { cat "$work/$tag.log" >&2; exit 1; }
  echo "$out/surfmend-$version-py3-none-$tag.whl"
}

linux=$(binaries "${SURFMEND_LINUX_BUILD:-}" linux-x86_64)
wheel manylinux2014_x86_64 "$linux" "" strip
arm=$(binaries "${SURFMEND_AARCH64_BUILD:-}" linux-aarch64 \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/aarch64-linux-gnu.cmake")
wheel manylinux2014_aarch64 "$arm" "" aarch64-linux-gnu-strip
windows=$(binaries "${SURFMEND_WINDOWS_BUILD:-}" windows-x86_64 \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake")
wheel win_amd64 "$windows" .exe x86_64-w64-mingw32-strip
