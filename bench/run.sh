#!/usr/bin/env bash
# Times surfmend against the floors for moving the same data: a stdio line
# copy, the data movement of surfmend's own design with nothing parsed
# (bench/data_movement.cc), and dd. For each size the four commands run in
# turn, A B C D A B C D ..., each writing a new output (removed before every
# run, as a user's new output would be, and synced after it), so that a
# noisy machine slows all of them alike. Prints the median wall time and
# peak RSS of each, and the medians of the per-round ratios of surfmend to
# dd, to the line copy and to the design's floor. Generated files are cached
# outside the repository in $SURFMEND_BENCH_DIR (default
# ~/.cache/surfmend-bench).
# With BASELINE set to another surfmend binary (an older build, say), it
# runs in every round too, and the median of surfmend ÷ it is printed last.
# Usage: bench/run.sh [MEGABYTES...]   (default: 10 100 500; ROUNDS=5)
set -euo pipefail
cd "$(dirname "$0")/.."
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(10 100 500)
rounds=${ROUNDS:-5}
cache=${SURFMEND_BENCH_DIR:-$HOME/.cache/surfmend-bench}
mkdir -p "$cache"
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (apt-get install time)" >&2; exit 1; }

cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DSURFMEND_BUILD_TESTS=OFF >/dev/null
cmake --build build-bench -j "$(nproc)" >/dev/null
bin=build-bench

# Prints "seconds kilobytes" of one run of "$@" whose output is $out.
timed() {
  local out=$1
  shift
  rm -f "$out"
  # Wall time to the microsecond from bash; /usr/bin/time for the peak RSS.
  local start=$EPOCHREALTIME
  /usr/bin/time -f "%M" -o "$cache/time.txt" "$@" >/dev/null 2>&1 || true
  local end=$EPOCHREALTIME
  # Written back before the next run starts, so that no run pays for the
  # writeback of the one before.
  sync
  echo "$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", b - a }')" \
    "$(cat "$cache/time.txt")"
}

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

printf 'machine: %s cores, %s rounds\n' "$(nproc)" "$rounds"
printf '%9s | %9s %9s | %9s %9s | %7s | %7s | %7s %7s %7s | %7s\n' size surfmend \
  RSS line-copy RSS floor dd '÷dd' '÷copy' '÷floor' 'ms/MB'
for size in "${sizes[@]}"; do
  input="$cache/bench-$size.igs"
  [ -s "$input" ] || "$bin/surfmend_generate_iges" "$input" "$size" >/dev/null
  : >"$cache/rounds.txt"
  # One warm-up round, not counted.
  for round in $(seq 0 "$rounds"); do
    read -r ours oursKb < <(timed "$cache/out.igs" "$bin/surfmend" "$input" "$cache/out.igs")
    read -r copy copyKb < <(timed "$cache/copy.igs" "$bin/surfmend_line_copy" "$input" "$cache/copy.igs")
    read -r floor _ < <(timed "$cache/floor.igs" "$bin/surfmend_data_movement" "$input" "$cache/floor.igs")
    read -r moved _ < <(timed "$cache/dd.igs" dd if="$input" of="$cache/dd.igs" bs=1M)
    base=0
    if [ -n "${BASELINE:-}" ]; then
      read -r base _ < <(timed "$cache/base.igs" "$BASELINE" "$input" "$cache/base.igs")
    fi
    [ "$round" -eq 0 ] || echo "$ours $oursKb $copy $copyKb $moved $floor $base" >>"$cache/rounds.txt"
  done
  column() { awk -v c="$1" '{ print $c }' "$cache/rounds.txt" | median; }
  ratio() { awk -v a="$1" -v b="$2" '{ print ($b > 0 ? $a / $b : 0) }' "$cache/rounds.txt" | median; }
  ours=$(column 1) copy=$(column 3) moved=$(column 5) floor=$(column 6)
  printf '%6s MB | %8.3fs %5.1f MiB | %8.3fs %5.1f MiB | %6.3fs | %6.3fs | %7.2f %7.2f %7.2f | %7.2f\n' \
    "$size" "$ours" "$(awk -v k="$(column 2)" 'BEGIN { print k / 1024 }')" \
    "$copy" "$(awk -v k="$(column 4)" 'BEGIN { print k / 1024 }')" "$floor" "$moved" \
    "$(ratio 1 5)" "$(ratio 1 3)" "$(ratio 1 6)" \
    "$(awk -v s="$ours" -v m="$size" 'BEGIN { print s * 1000 / m }')"
  if [ -n "${BASELINE:-}" ]; then
    printf '%6s MB | baseline %8.3fs | surfmend ÷ baseline %5.2f\n' \
      "$size" "$(column 7)" "$(ratio 1 7)"
  fi
done
rm -f "$cache/out.igs" "$cache/copy.igs" "$cache/floor.igs" "$cache/dd.igs" \
  "$cache/base.igs" \
  "$cache/time.txt" "$cache/rounds.txt"
