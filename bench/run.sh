#!/usr/bin/env bash
# Times surfmend against the floors for moving the same data: dd and cp;
# the data movement of surfmend's own design with nothing parsed
# (bench/data_movement.cc); a tool that reads every byte once, finds each
# line end and writes every byte once, and the same building every line
# anew with a new sequence number (bench/line_floor.cc); a stdio line copy;
# and surfmend with its parameter lines spooled through scratch
# (surfmend-seamed, the test build, with SURFMEND_SPOOL_PARAMETERS), and
# with its input read by positioned reads instead of through a map
# (SURFMEND_NO_MAP). The
# commands run in turn, A B C ... A B C ..., each writing a new output
# (removed before every run, as a user's new output would be, and synced
# after it), so that a noisy machine slows all of them alike. Prints the
# median wall time of each and the medians of the per-round ratios of
# surfmend to dd, to cp, to the renumbering line floor and to its spooled
# and positioned-read selves; then, on runs of their own, the most
# anonymous memory (RssAnon) and most resident memory in all, which
# includes the mapped pages of the input. Every size runs once with the
# outputs on /dev/shm (memory: no disk's noise) and once beside the
# generated files (disk); each line names its medium (MEDIA, default
# "shm disk"). Generated files are cached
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
read -r -a media <<<"${MEDIA:-shm disk}"
shm=/dev/shm/surfmend-bench.$$
trap 'rm -rf "$shm"' EXIT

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
printf '%15s | %8s %8s %8s | %7s %7s | %7s %7s %7s %7s %7s | %5s %5s %5s %6s %6s\n' \
  size surfmend spooled pread dd cp floor line-cp line-new stdio base \
  '÷dd' '÷cp' '÷new' '÷spool' '÷pread'
for medium in "${media[@]}"; do
  case $medium in
    shm) out=$shm; mkdir -p "$out" ;;
    disk) out=$cache ;;
    *) echo "unknown medium $medium (shm or disk)" >&2; exit 1 ;;
  esac
  for size in "${sizes[@]}"; do
    input="$cache/bench-$size.igs"
    [ -s "$input" ] || "$bin/surfmend_generate_iges" "$input" "$size" >/dev/null
    : >"$cache/rounds.txt"
    # One warm-up round, not counted.
    for round in $(seq 0 "$rounds"); do
      read -r ours _ < <(timed "$out/ours.igs" "$bin/surfmend" "$input" "$out/ours.igs")
      read -r spooled _ < <(timed "$out/spooled.igs" env SURFMEND_SPOOL_PARAMETERS=1 "$bin/surfmend-seamed" "$input" "$out/spooled.igs")
      read -r pread _ < <(timed "$out/pread.igs" env SURFMEND_NO_MAP=1 "$bin/surfmend-seamed" "$input" "$out/pread.igs")
      read -r moved _ < <(timed "$out/moved.igs" dd if="$input" of="$out/moved.igs" bs=1M)
      read -r copied _ < <(timed "$out/copied.igs" cp "$input" "$out/copied.igs")
      read -r floor _ < <(timed "$out/floor.igs" "$bin/surfmend_data_movement" "$input" "$out/floor.igs")
      read -r linecp _ < <(timed "$out/linecp.igs" "$bin/surfmend_line_floor" copy "$input" "$out/linecp.igs")
      read -r linenew _ < <(timed "$out/linenew.igs" "$bin/surfmend_line_floor" build "$input" "$out/linenew.igs")
      read -r stdio _ < <(timed "$out/stdio.igs" "$bin/surfmend_line_copy" "$input" "$out/stdio.igs")
      base=0
      if [ -n "${BASELINE:-}" ]; then
        read -r base _ < <(timed "$out/base.igs" "$BASELINE" "$input" "$out/base.igs")
      fi
      # Removed all at once, and the space given back, before the next
      # round: freeing a large file in the background would slow the next
      # run.
      rm -f "$out"/{ours,spooled,pread,moved,copied,floor,linecp,linenew,stdio,base}.igs
      sync
      [ "$round" -eq 0 ] || echo "$ours $spooled $pread $moved $copied $floor $linecp $linenew $stdio $base" >>"$cache/rounds.txt"
    done
    column() { awk -v c="$1" '{ print $c }' "$cache/rounds.txt" | median; }
    ratio() { awk -v a="$1" -v b="$2" '{ print ($b > 0 ? $a / $b : 0) }' "$cache/rounds.txt" | median; }
    printf '%6s MB %-5s | %7.3fs %7.3fs %7.3fs | %6.3fs %6.3fs | %6.3fs %6.3fs %6.3fs %6.3fs %6.3fs | %5.2f %5.2f %5.2f %6.2f %6.2f\n' \
      "$size" "$medium" "$(column 1)" "$(column 2)" "$(column 3)" \
      "$(column 4)" "$(column 5)" "$(column 6)" "$(column 7)" "$(column 8)" \
      "$(column 9)" "$(column 10)" \
      "$(ratio 1 4)" "$(ratio 1 5)" "$(ratio 1 8)" "$(ratio 1 2)" "$(ratio 1 3)"
    if [ -n "${BASELINE:-}" ]; then
      printf '%6s MB %-5s | surfmend ÷ baseline %5.2f\n' "$size" "$medium" "$(ratio 1 10)"
    fi
  done
done
# Memory on runs of their own, so that the probe slows no timed run.
for size in "${sizes[@]}"; do
  input="$cache/bench-$size.igs"
  line="$(printf '%6s MB' "$size") | memory, RssAnon / all resident:"
  for route in mapped pread spooled; do
    case $route in
      mapped) run=("$bin/surfmend") ;;
      pread) run=(env SURFMEND_NO_MAP=1 "$bin/surfmend-seamed") ;;
      spooled) run=(env SURFMEND_SPOOL_PARAMETERS=1 "$bin/surfmend-seamed") ;;
    esac
    read -r anon resident < <("$bin/surfmend_peak_memory" "${run[@]}" "$input" "$cache/out.igs" 2>/dev/null | tail -1)
    rm -f "$cache/out.igs"
    line+=$(awk -v r="$route" -v a="$anon" -v t="$resident" \
      'BEGIN { printf " %s %.1f / %.1f MiB", r, a / 1024, t / 1024 }')
  done
  echo "$line"
done
rm -f "$cache/out.igs" "$cache/time.txt" "$cache/rounds.txt"
