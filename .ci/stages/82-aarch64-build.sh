#!/usr/bin/env bash
# The static aarch64 build with its tests (GoogleTest cross-built once per
# machine). .ci/run starts it beside the fuzzer, which keeps one core busy.
source "$(dirname "$0")/../lib/common.sh"
build=$(aarch64_build)
file "$build/surfmend" | grep "ARM aarch64"
