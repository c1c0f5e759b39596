#!/usr/bin/env bash
# Builds the fuzz target with clang++ (libFuzzer, ASan, UBSan) and fuzzes
# for the given number of seconds (default 60). Seeds come from tests/data,
# examples and, when present, ../shared/corpus. Findings are written to
# build-fuzz/findings/; copy each one, once fixed, into tests/data/fuzz/,
# where HostileTest.FuzzFindingsEndNormally replays it on every test run.
# Usage: fuzz/run.sh [SECONDS] [extra libFuzzer flags...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
out=build-fuzz
mkdir -p "$out/objects" "$out/corpus" "$out/findings"

flags=(-std=c++20 -O1 -g -fno-omit-frame-pointer -Isrc -I.
       -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all)
sources=(fuzz/fuzz_pipeline.cc fuzz/end_run_fuzz.cc)
for source in src/platform/*.cc src/run/*.cc src/io/*.cc src/iges/*.cc \
              src/entities/*.cc src/app/*.cc src/scan/*.cc; do
  case "$source" in
    *_test.cc|*_windows.cc|*_wasm.cc|*_none.cc|src/run/end_run.cc|src/app/main.cc|src/scan/scan_main.cc)
      continue ;;
  esac
  sources+=("$source")
done
objects=()
for source in "${sources[@]}"; do
  object="$out/objects/$(echo "$source" | tr / _).o"
  if [ ! -f "$object" ] || [ "$source" -nt "$object" ] ||
     [ -n "$(find src fuzz -name '*.h' -newer "$object" -print -quit)" ]; then
    clang++ "${flags[@]}" -c "$source" -o "$object" &
  fi
  objects+=("$object")
done
wait
clang++ -fsanitize=fuzzer,address,undefined "${objects[@]}" -o "$out/fuzz_pipeline"

for seed in tests/data/*.igs tests/data/fuzz/* examples/*.igs ../shared/corpus/*.ig* ../shared/corpus/*.IG*; do
  [ -f "$seed" ] && [ "$(stat -c %s "$seed")" -le 65536 ] && cp -n "$seed" "$out/corpus/" || true
done

# The target's own output (progress lines, warnings) is closed away.
"$out/fuzz_pipeline" "$out/corpus" -dict=fuzz/iges.dict -max_len=65536 \
  -timeout=1 -rss_limit_mb=2048 -close_fd_mask=3 -print_final_stats=1 \
  -max_total_time="$seconds" -artifact_prefix="$out/findings/" "$@"
