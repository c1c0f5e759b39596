#!/usr/bin/env bash
# Times surfmend against the floors for moving the same data: dd and cp;
# the data movement of surfmend's own design with nothing parsed
# (bench/data_movement.cc); a tool that reads every byte once, finds each
# line end and writes every byte once, and the same building every line
# anew with a new sequence number (bench/line_floor.cc); a stdio line copy;
# and surfmend with its parameter lines spooled through scratch
# (surfmend-seamed, the test build, with SURFMEND_SPOOL_PARAMETERS)
# instead of served from the input. The
# commands run in turn, A B C ... A B C ..., each writing a new output
# (removed before every run, as a user's new output would be, and synced
# after it), so that a noisy machine slows all of them alike. Prints the
# median wall time of each and the medians of the per-round ratios of
# surfmend to dd, to the renumbering line floor and to its spooled self;
# then, on runs of their own, surfmend's most anonymous memory (RssAnon)
# and most resident memory in all, which includes the input's pages in
# the page cache that it reads. Generated files are cached
# outside the repository in $SURFMEND_BENCH_DIR (default
# ~/.cache/surfmend-bench).
# With BASELINE set to another surfmend binary (an older build, say), it
# runs in every round too, and the median of surfmend ÷ it is printed last.
# Usage: bench/run.sh [MEGABYTES...]   (default: 10 100 500 800; ROUNDS=5)
# 800 MB is about the format's largest file: 9,999,999 lines at most.
set -euo pipefail
cd "$(dirname "$0")/.."
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(10 100 500 800)
rounds=${ROUNDS:-5}
cache=${SURFMEND_BENCH_DIR:-$HOME/.cache/surfmend-bench}
mkdir -p "$cache"
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (apt-get install time)" >&2; exit 1; }

cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DSURFMEND_BUILD_TESTS=OFF >/dev/null
cmake --build build-bench -j "$(nproc)" >/dev/null
bin=build-bench

# Prints "seconds kilobytes" of one run of "$@" whose output is $1, a new
# file.
timed() {
  shift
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
printf '%9s | %8s %8s | %7s %7s | %7s %7s %7s %7s %7s | %6s %6s %6s | %6s\n' \
  size surfmend spooled dd cp floor line-cp line-new stdio base \
  '÷dd' '÷new' '÷spool' 'ms/MB'
for size in "${sizes[@]}"; do
  input="$cache/bench-$size.igs"
  [ -s "$input" ] || "$bin/surfmend_generate_iges" "$input" "$size" >/dev/null
  : >"$cache/rounds.txt"
  # One warm-up round, not counted.
  for round in $(seq 0 "$rounds"); do
    read -r ours _ < <(timed "$cache/ours.igs" "$bin/surfmend" "$input" "$cache/ours.igs")
    read -r spooled _ < <(timed "$cache/spooled.igs" env SURFMEND_SPOOL_PARAMETERS=1 "$bin/surfmend-seamed" "$input" "$cache/spooled.igs")
    read -r moved _ < <(timed "$cache/moved.igs" dd if="$input" of="$cache/moved.igs" bs=1M)
    read -r copied _ < <(timed "$cache/copied.igs" cp "$input" "$cache/copied.igs")
    read -r floor _ < <(timed "$cache/floor.igs" "$bin/surfmend_data_movement" "$input" "$cache/floor.igs")
    read -r linecp _ < <(timed "$cache/linecp.igs" "$bin/surfmend_line_floor" copy "$input" "$cache/linecp.igs")
    read -r linenew _ < <(timed "$cache/linenew.igs" "$bin/surfmend_line_floor" build "$input" "$cache/linenew.igs")
    read -r stdio _ < <(timed "$cache/stdio.igs" "$bin/surfmend_line_copy" "$input" "$cache/stdio.igs")
    base=0
    if [ -n "${BASELINE:-}" ]; then
      read -r base _ < <(timed "$cache/base.igs" "$BASELINE" "$input" "$cache/base.igs")
    fi
    # Removed all at once, and the space given back, before the next round:
    # freeing a large file in the background would slow the next run.
    rm -f "$cache"/{ours,spooled,moved,copied,floor,linecp,linenew,stdio,base}.igs
    sync
    [ "$round" -eq 0 ] || echo "$ours $spooled $moved $copied $floor $linecp $linenew $stdio $base" >>"$cache/rounds.txt"
  done
  column() { awk -v c="$1" '{ print $c }' "$cache/rounds.txt" | median; }
  ratio() { awk -v a="$1" -v b="$2" '{ print ($b > 0 ? $a / $b : 0) }' "$cache/rounds.txt" | median; }
  printf '%6s MB | %7.3fs %7.3fs | %6.3fs %6.3fs | %6.3fs %6.3fs %6.3fs %6.3fs %6.3fs | %6.2f %6.2f %6.2f | %6.2f\n' \
    "$size" "$(column 1)" "$(column 2)" "$(column 3)" "$(column 4)" \
    "$(column 5)" "$(column 6)" "$(column 7)" "$(column 8)" "$(column 9)" \
    "$(ratio 1 3)" "$(ratio 1 7)" "$(ratio 1 2)" \
    "$(awk -v s="$(column 1)" -v m="$size" 'BEGIN { print s * 1000 / m }')"
  # Memory on a run of its own, so that the probe slows no timed run.
  read -r anon resident < <("$bin/surfmend_peak_memory" "$bin/surfmend" "$input" "$cache/out.igs" 2>/dev/null | tail -1)
  read -r spoolAnon spoolResident < <(env SURFMEND_SPOOL_PARAMETERS=1 "$bin/surfmend_peak_memory" "$bin/surfmend-seamed" "$input" "$cache/out.igs" 2>/dev/null | tail -1)
  rm -f "$cache/out.igs"
  printf '%6s MB | memory: RssAnon %.1f MiB, all resident %.1f MiB (spooled: %.1f, %.1f MiB)\n' \
    "$size" "$(awk -v k="$anon" 'BEGIN { print k / 1024 }')" \
    "$(awk -v k="$resident" 'BEGIN { print k / 1024 }')" \
    "$(awk -v k="$spoolAnon" 'BEGIN { print k / 1024 }')" \
    "$(awk -v k="$spoolResident" 'BEGIN { print k / 1024 }')"
  if [ -n "${BASELINE:-}" ]; then
    printf '%6s MB | surfmend ÷ baseline %5.2f\n' "$size" "$(ratio 1 9)"
  fi
done
rm -f "$cache/out.igs" "$cache/time.txt" "$cache/rounds.txt"
