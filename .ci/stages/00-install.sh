#!/usr/bin/env bash
# Installs with apt-get whatever the stages need and the machine lacks.
source "$(dirname "$0")/../lib/common.sh"
needs_root "it installs packages with apt-get"

missing=()
want_command() {  # COMMAND PACKAGE...
  local command=$1
  shift
  command -v "$command" >/dev/null || missing+=("$@")
}
want_file() {  # FILE PACKAGE
  [ -e "$1" ] || missing+=("$2")
}
want_command cmake cmake
want_command g++ g++
want_command git git
want_command ccache ccache
want_command clang-tidy clang-tidy
want_command clang-format clang-format
want_command clang++ clang
want_command valgrind valgrind
want_command man man-db
want_command dpkg-shlibdeps dpkg-dev
want_command lintian lintian
want_command rpmbuild rpm
want_command rpmlint rpmlint
# The aarch64 build and its tests under emulation.
want_command aarch64-linux-gnu-g++ g++-aarch64-linux-gnu
want_command qemu-aarch64-static qemu-user-static
want_command groff groff-base
want_command unzip unzip
want_command file file
# The Windows build: the cross compiler, GoogleTest's source, and Wine.
want_command x86_64-w64-mingw32-g++-posix g++-mingw-w64-x86-64-posix
want_file /usr/src/googletest/CMakeLists.txt googletest
want_command wine wine wine64
# The Windows installer, and signing it with a throwaway certificate.
want_command makensis nsis
want_command osslsigncode osslsigncode
want_command openssl openssl
# The Python wheels, built and tested offline with Debian's Python.
# python3-pefile reads the Windows programs' resources back; mypy checks
# the package's types; dask.distributed runs the cluster example.
for package in python3-build python3-wheel python3-setuptools python3-venv \
               python3-pytest python3-pefile python3-mypy python3-distributed; do
  dpkg -s "$package" >/dev/null 2>&1 || missing+=("$package")
done
# Open CASCADE's IGES reader, for the interop tests.
want_file /usr/include/opencascade/IGESControl_Reader.hxx \
  libocct-data-exchange-dev
want_file /usr/include/gtest/gtest.h libgtest-dev
# libFuzzer's runtime comes with clang's compiler runtime.
ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a \
  >/dev/null 2>&1 || missing+=(libclang-rt-dev)
# The npm package: surfmend as a WASI module, run by Node.
for package in wasi-libc libc++-14-dev-wasm32 libc++abi-14-dev-wasm32 \
               libclang-rt-14-dev-wasm32 lld; do
  dpkg -s "$package" >/dev/null 2>&1 || missing+=("$package")
done
want_command node nodejs
want_command npm npm
# The browser page: Debian's emscripten, whose optimizer needs acorn.
want_command emcc emscripten
want_file /usr/share/nodejs/acorn node-acorn
want_command chromium chromium
want_command firefox-esr firefox-esr
# The pre-commit hook, tried as its users run it.
want_command pre-commit pre-commit
# The macOS cross build's checks and the Homebrew formula's syntax.
want_command llvm-otool-14 llvm-14
want_command ruby ruby
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}" >/dev/null
else
  echo "nothing to install"
fi
