#!/usr/bin/env bash
# The two WebAssembly builds: the WASI module of the npm package and the
# browser page's module (presets wasi and web), warnings as errors. .ci/run
# starts it beside the aarch64 tests.
source "$(dirname "$0")/../lib/common.sh"
wasm_builds
echo "built: $(ls "$clone/build-wasi/npm" | tr '\n' ' ')and $(ls "$clone/build-web/web" | tr '\n' ' ')"
