#!/usr/bin/env bash
# Times surfmend against the floors for moving the same data: a stdio line
# copy and dd. For each size: wall time and peak RSS, the median of 5 runs
# after a warm-up. Generated files are cached outside the repository in
# $SURFMEND_BENCH_DIR (default ~/.cache/surfmend-bench).
# Usage: bench/run.sh [MEGABYTES...]   (default: 10 100 500)
set -euo pipefail
cd "$(dirname "$0")/.."
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(10 100 500)
cache=${SURFMEND_BENCH_DIR:-$HOME/.cache/surfmend-bench}
mkdir -p "$cache"
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (apt-get install time)" >&2; exit 1; }

cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DSURFMEND_BUILD_TESTS=OFF >/dev/null
cmake --build build-bench -j "$(nproc)" >/dev/null
bin=build-bench

# Prints "seconds kilobytes" for the median of 5 timed runs of "$@".
measure() {
  "$@" >/dev/null 2>&1 || true
  for _ in 1 2 3 4 5; do
    /usr/bin/time -f "%e %M" -o "$cache/time.txt" "$@" >/dev/null 2>&1 || true
    cat "$cache/time.txt"
  done | sort -n | sed -n 3p
}

printf 'machine: %s cores\n' "$(nproc)"
printf '%8s | %10s %9s | %10s %9s | %8s | %6s\n' size surfmend RSS line-copy RSS dd ratio
for size in "${sizes[@]}"; do
  input="$cache/bench-$size.igs"
  [ -s "$input" ] || "$bin/surfmend_generate_iges" "$input" "$size"
  read -r ours oursKb < <(measure "$bin/surfmend" "$input" "$cache/out.igs")
  read -r copy copyKb < <(measure "$bin/surfmend_line_copy" "$input" "$cache/copy.igs")
  read -r moved _ < <(measure dd if="$input" of="$cache/dd.igs" bs=1M)
  ratio=$(awk -v a="$ours" -v b="$copy" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')
  printf '%6s MB | %9ss %6.1f MiB | %9ss %6.1f MiB | %7ss | %6s\n' "$size" "$ours" \
    "$(awk -v k="$oursKb" 'BEGIN { print k / 1024 }')" "$copy" \
    "$(awk -v k="$copyKb" 'BEGIN { print k / 1024 }')" "$moved" "$ratio"
done
rm -f "$cache/out.igs" "$cache/copy.igs" "$cache/dd.igs" "$cache/time.txt"
