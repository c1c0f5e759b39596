#!/usr/bin/env bash
# Times surfmend-scan against what a script does without it, side by side in
# the same run, round after round (ROUNDS=3, one warm-up round more):
#   an archive of 2,000 files of 50 KB to 5 MB (sizes spread evenly on a
#   log scale; one in ten needs the repair, the rest are sound copies that
#   went through surfmend once): one run of `surfmend FILE /dev/null` per
#   file, one after the other, against one `surfmend-scan --jobs 1` and one
#   `surfmend-scan` on every core;
#   the 500 MB file of bench/run.sh: `surfmend FILE OUT` and
#   `surfmend FILE /dev/null` against `surfmend-scan FILE`;
#   the archive repaired into a mirror: `surfmend-scan --repair-into`
#   against the FAQ's sh loop, with `xargs -P` on every core and one file
#   at a time.
# The archive holds 50 distinct files, each linked 40 times under its own
# names, so that it fits in the page cache like the files of bench/run.sh;
# every file is read in full all the same. Cached in $SURFMEND_BENCH_DIR
# (default ~/.cache/surfmend-bench).
# With BASELINE=path/to/another/surfmend-scan, that one is timed in the same
# rounds on the archive, beside this one.
# Usage: bench/scan.sh
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${ROUNDS:-3}
cache=${SURFMEND_BENCH_DIR:-$HOME/.cache/surfmend-bench}
mkdir -p "$cache"

cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DSURFMEND_BUILD_TESTS=OFF >/dev/null
cmake --build build-bench -j "$(nproc)" >/dev/null
bin=$PWD/build-bench

archive=$cache/scan-archive
if [ ! -f "$archive/.complete" ]; then
  rm -rf "$archive" && mkdir -p "$archive/distinct"
  for i in $(seq 0 24); do
    # 0.05 MB to 5 MB, evenly on a log scale.
    size=$(awk -v i="$i" 'BEGIN { printf "%.3f", 0.05 * 100 ^ (i / 24) }')
    "$bin/surfmend_generate_iges" "$archive/distinct/defective-$i.igs" "$size" >/dev/null
    "$bin/surfmend" "$archive/distinct/defective-$i.igs" \
      "$archive/distinct/sound-$i.igs" >/dev/null 2>&1
  done
  for n in $(seq 0 1999); do
    folder=$archive/models/$((n / 100))
    mkdir -p "$folder"
    i=$((n * 7 % 25))
    if [ $((n % 10)) -eq 0 ]; then kind=defective; else kind=sound; fi
    ln "$archive/distinct/$kind-$i.igs" "$folder/part-$n.igs"
  done
  touch "$archive/.complete"
fi
big=$cache/bench-500.igs
[ -s "$big" ] || "$bin/surfmend_generate_iges" "$big" 500 >/dev/null

# The FAQ's sh loop, reduced to its data movement: each file repaired or
# copied into a mirror, with `xargs -P JOBS`.
loop_into() {
  local jobs=$1 into=$2
  rm -rf "$into" && mkdir -p "$into"
  (cd "$archive/models" && find . -name '*.igs' -print0 |
    xargs -0 -n 1 -P "$jobs" sh -c '
      out="$0/$1"; mkdir -p "${out%/*}"
      if surfmend "$1" "$out" >/dev/null 2>&1; then [ -s "$out" ] || cp "$1" "$out"; fi' "$into")
}
repair_into() {
  rm -rf "$cache/into" && "$bin/surfmend-scan" --repair-into "$cache/into" "$archive/models"
}

runs_per_file() {
  find "$archive/models" -name '*.igs' -print0 | sort -z |
    xargs -0 -I{} "$bin/surfmend" {} /dev/null >/dev/null 2>&1 || true
}
seconds() {  # COMMAND...: wall seconds of one run
  local start=$EPOCHREALTIME
  "$@" >/dev/null 2>&1 || true
  awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.3f", b - a }'
}
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

: >"$cache/scan-rounds.txt"
for round in $(seq 0 "$rounds"); do
  per_file=$(seconds runs_per_file)
  one_job=$(seconds "$bin/surfmend-scan" --jobs 1 "$archive/models")
  all_jobs=$(seconds "$bin/surfmend-scan" "$archive/models")
  rm -f "$cache/scan-out.igs"
  big_out=$(seconds "$bin/surfmend" "$big" "$cache/scan-out.igs")
  rm -f "$cache/scan-out.igs"
  sync
  big_null=$(seconds "$bin/surfmend" "$big" /dev/null)
  big_scan=$(seconds "$bin/surfmend-scan" "$big")
  into_scan=$(seconds repair_into)
  into_loop=$(PATH=$bin:$PATH seconds loop_into "$(nproc)" "$cache/into-loop")
  into_serial=$(PATH=$bin:$PATH seconds loop_into 1 "$cache/into-loop")
  rm -rf "$cache/into" "$cache/into-loop"
  base_one=0 base_all=0
  if [ -n "${BASELINE:-}" ]; then
    base_one=$(seconds "$BASELINE" --jobs 1 "$archive/models")
    base_all=$(seconds "$BASELINE" "$archive/models")
  fi
  [ "$round" -eq 0 ] ||
    echo "$per_file $one_job $all_jobs $big_out $big_null $big_scan $base_one $base_all $into_scan $into_loop $into_serial" >>"$cache/scan-rounds.txt"
done
column() { awk -v c="$1" '{ print $c }' "$cache/scan-rounds.txt" | median; }
ratio() { awk -v a="$1" -v b="$2" '{ print $a / $b }' "$cache/scan-rounds.txt" | median; }
printf 'machine: %s cores, %s rounds, medians\n' "$(nproc)" "$rounds"
printf '2,000 files (%s MB): surfmend FILE /dev/null each %s s | scan --jobs 1 %s s (÷ %.2f) | scan, %s jobs %s s (÷ %.2f)\n' \
  "$(du -sm --apparent-size "$archive/distinct" | awk '{ print int($1 * 40) }')" \
  "$(column 1)" "$(column 2)" "$(ratio 2 1)" "$(nproc)" "$(column 3)" "$(ratio 3 1)"
printf '500 MB file: surfmend FILE OUT %s s | surfmend FILE /dev/null %s s | scan %s s (÷ OUT %.2f, ÷ /dev/null %.2f)\n' \
  "$(column 4)" "$(column 5)" "$(column 6)" "$(ratio 6 4)" "$(ratio 6 5)"
printf 'repaired into a mirror: --repair-into %s s | the sh loop with xargs -P %s %s s (÷ %.2f) | one at a time %s s (÷ %.2f)\n' \
  "$(column 9)" "$(nproc)" "$(column 10)" "$(ratio 9 10)" "$(column 11)" "$(ratio 9 11)"
if [ -n "${BASELINE:-}" ]; then
  printf 'baseline %s: scan --jobs 1 %s s (this one ÷ it %.2f) | scan, %s jobs %s s (÷ %.2f)\n' \
    "$BASELINE" "$(column 7)" "$(ratio 2 7)" "$(nproc)" "$(column 8)" "$(ratio 3 8)"
fi
