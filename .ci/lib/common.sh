# Sourced by every stage: where things are, how a stage is timed, the one
# list of inputs that the byte-for-byte comparisons share, and the builds
# that several stages use, each made by the first stage that needs it.
#
# Every folder CI makes lies under build-ci/ in the checkout (the
# newcomer's build/ is left alone), but for the cross-built GoogleTest,
# cached outside it (.ci/lib/cross_gtest.sh).
set -euo pipefail
# A failure inside $(...) fails the command it is part of.
shopt -s inherit_errexit
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
ci=$root/build-ci
clone=$ci/clone
jobs=$(nproc)
export CMAKE_BUILD_PARALLEL_LEVEL=$jobs CTEST_PARALLEL_LEVEL=$jobs
# What CI keeps between runs on a machine: the cross-built GoogleTest and
# clang-tidy's notes here, ccache's objects in its own folder beside.
cache=${SURFMEND_CI_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/surfmend-ci}
# Every compiler call of every build goes through ccache where there is
# one; paths below the checkout are hashed relative to it, so that a clone
# elsewhere hits the same objects.
if command -v ccache >/dev/null; then
  export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
  export CCACHE_BASEDIR=$root
fi
# A stage run alone tests what is committed now: a clone of an older
# commit goes, with every build made from it, and a new one is made. Under
# .ci/run, which starts from a fresh build-ci, the clone is kept.
if [ -z "${SURFMEND_CI_RUN:-}" ] && [ -d "$ci/clone/.git" ]; then
  head=$(git -C "$root" rev-parse HEAD)
  if [ "$(git -C "$ci/clone" rev-parse HEAD)" != "$head" ]; then
    echo "${0##*/}: build-ci was made from an older commit; testing" \
      "${head:0:12} in a fresh clone" >&2
    rm -rf "$ci"
  fi
  if [ -n "$(git -C "$root" status --porcelain --untracked-files=no)" ]; then
    echo "${0##*/}: changes not committed are not tested" >&2
  fi
fi
mkdir -p "$ci"

# A stage that changes the system (packages, chroot, rpm --root) says so
# first; run as another user it stops at once with the reason.
needs_root() {
  if [ "$(id -u)" != 0 ]; then
    echo "${0##*/} needs root: $1" >&2
    exit 1
  fi
}

# Runs COMMAND... holding the lock NAME: stages side by side never make
# one thing at once, and the second to come finds it made.
with_lock() {  # NAME COMMAND...
  local name=$1
  shift
  {
    flock 9
    "$@"
  } 9>"$ci/$name.lock"
}

# A clean clone of what is committed, with the shared corpus beside it
# where a checkout has it (../shared): every build below is made from it.
ensure_clone() {
  if [ ! -d "$clone/.git" ]; then
    git clone -q --no-hardlinks "$root" "$clone"
    if [ -d "$root/../shared" ]; then ln -sfn "$root/../shared" "$ci/shared"; fi
  fi
}

# The README's set-up commands in the clean clone, with warnings as errors:
# the native build every other stage uses.
native_build() {
  if [ ! -x "$clone/build/surfmend" ] || [ ! -x "$clone/build/surfmend-scan" ]
  then
    bash "$root/.ci/stages/20-setup-commands.sh" >&2
  fi
  echo "$clone/build"
}

# The fully static x86-64 build, without tests.
static_build() { with_lock static make_static_build; }
make_static_build() {
  if [ ! -x "$ci/static/surfmend" ] || [ ! -x "$ci/static/surfmend-scan" ]; then
    ensure_clone
    cmake -S "$clone" -B "$ci/static" -DCMAKE_BUILD_TYPE=Release \
      -DSURFMEND_WARNINGS_AS_ERRORS=ON -DSURFMEND_STATIC=ON \
      -DSURFMEND_BUILD_TESTS=OFF >/dev/null
    cmake --build "$ci/static" >&2
  fi
  echo "$ci/static"
}

# A cross build through a preset that docs/install.md gives (windows,
# linux-aarch64), with GoogleTest from the cache; prints its folder.
# TARGET... limits the build.
cross_build() { with_lock "$3" make_cross_build "$@"; }
make_cross_build() {  # PRESET TOOLCHAIN FOLDER TARGET...
  local preset=$1 toolchain=$2 folder=$clone/$3 gtest
  shift 3
  if [ ! -f "$folder/.built" ]; then
    ensure_clone
    gtest=$("$root/.ci/lib/cross_gtest.sh" "$toolchain")
    (cd "$clone" &&
      CXXFLAGS=-Werror cmake --preset "$preset" \
        -DGTest_DIR="$gtest/lib/cmake/GTest" >/dev/null &&
      cmake --build --preset "$preset" ${1:+--target "$@"}) >&2
    touch "$folder/.built"
  fi
  echo "$folder"
}

# The Windows build and its tests, cross-compiled with mingw-w64.
windows_build() {
  cross_build windows cmake/mingw-w64-x86_64.cmake build-windows
}

# The static aarch64 build and its tests, run under qemu-aarch64-static.
aarch64_build() {
  cross_build linux-aarch64 cmake/aarch64-linux-gnu.cmake build-aarch64 \
    surfmend surfmend-scan surfmend_tests
}

# The WebAssembly builds through their presets: the WASI module and its npm
# package (build-wasi/npm), and the browser page (build-web/web).
wasm_builds() { with_lock wasm make_wasm_builds; }
make_wasm_builds() {
  local preset
  ensure_clone
  for preset in wasi web; do
    if [ ! -f "$clone/build-$preset/.built" ]; then
      (cd "$clone" && CXXFLAGS=-Werror cmake --preset "$preset" >/dev/null &&
        cmake --build --preset "$preset") >&2
      touch "$clone/build-$preset/.built"
    fi
  done
}

# Copies of the sound files with N1 turned from 1 to 0 on every type-144
# entity whose data starts on its own line, as the corpus tests make them,
# so that the repairs themselves are compared. Prints their folder.
defective_copies() { with_lock defective make_defective_copies; }
make_defective_copies() {
  local folder=$ci/defective sound copy
  if [ ! -d "$folder" ]; then
    mkdir -p "$folder.partial"
    for sound in "$root"/examples/*.igs "$root"/tests/data/*.igs \
                 "$root"/../shared/corpus/*.[iI][gG]*; do
      [ -f "$sound" ] || continue
      copy="$folder.partial/$(basename "$sound")"
      sed -E 's/^(144, *[0-9]+,)1,/\10,/' "$sound" >"$copy"
      if cmp -s "$sound" "$copy"; then rm "$copy"; fi
    done
    mv "$folder.partial" "$folder"
  fi
  echo "$folder"
}

# Every file the byte-for-byte comparisons run on, one per line: the
# examples, the fixtures, the fuzzer's findings, the corpus when present,
# and the defective copies.
comparison_inputs() {
  local defective input
  defective=$(defective_copies)
  for input in "$root"/examples/*.igs "$root"/tests/data/*.igs \
               "$root"/tests/data/fuzz/* "$root"/../shared/corpus/*.[iI][gG]* \
               "$defective"/*; do
    if [ -f "$input" ]; then echo "$input"; fi
  done
}

# The same files as one folder of distinct names, for surfmend-scan.
scan_inputs() { with_lock scan-inputs make_scan_inputs; }
make_scan_inputs() {
  local folder=$ci/scan-inputs n=0 input
  if [ ! -d "$folder" ]; then
    mkdir -p "$folder.partial"
    while IFS= read -r input; do
      n=$((n + 1))
      cp "$input" "$folder.partial/$n-${input##*/}"
    done < <(comparison_inputs)
    mv "$folder.partial" "$folder"
  fi
  echo "$folder"
}

# The JSON report of every file in FOLDER, then the status, from the
# scanner run as PROGRAM...
scan_report() {  # FOLDER PROGRAM...
  local folder=$1 status=0
  shift
  (cd "$folder" && "$@" --json --jobs 4 *) || status=$?
  echo "status $status"
}

# One Wine prefix and one Wine server for a stage, with wine's services
# started under it with their streams on /dev/null: services that inherit
# a test's pipes keep ctest waiting for seconds after every test. The
# server goes when the stage ends.
start_wine() {
  export WINEPREFIX=$ci/wine WINEDEBUG=-all
  # The first start makes the prefix: slow and noisy, so on its own.
  if [ ! -d "$WINEPREFIX" ]; then
    wineboot -i >/dev/null 2>&1 || true
    wineserver -w
  fi
  wineserver -p </dev/null >/dev/null 2>&1
  wineboot </dev/null >/dev/null 2>&1 || true
  trap 'wineserver -k 2>/dev/null || true' EXIT
}

# cpack -G RPM in BUILD, the package left there (in a path with a blank,
# cpack stages it in the user's cache, as rpmbuild needs).
rpm_package() {  # BUILD
  with_lock "rpm-${1##*/}" bash -c 'cd "$1" && cpack -G RPM >/dev/null' sh "$1"
}
