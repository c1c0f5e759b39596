#!/usr/bin/env bash
# The Windows build (mingw-w64) with its tests, built, not run: the later
# Windows stages run them under Wine, on a machine with nothing else to do.
source "$(dirname "$0")/../lib/common.sh"
build=$(windows_build)
file "$build/surfmend.exe" | grep "PE32+"
