#!/usr/bin/env bash
# surfmend.exe against the Linux binary on every comparison input: the same
# bytes once CR LF is LF, on every stream, with the same status; and
# surfmend-scan.exe against surfmend-scan on the same files.
source "$(dirname "$0")/../lib/common.sh"
linux=$(native_build)/surfmend
build=$(windows_build)
exe=$build/surfmend.exe
start_wine
compared=0
repaired=0
while IFS= read -r input; do
  # Each run gets a new output: one that held data stays as it is when
  # nothing needs the repair.
  rm -f "$ci/linux.igs" "$ci/windows.igs"
  linux_status=0
  "$linux" "$input" "$ci/linux.igs" >"$ci/linux.out" 2>"$ci/linux.err" </dev/null ||
    linux_status=$?
  # Every run of surfmend prints its banner first; without it, Wine never
  # started the program, and only then is it started once more.
  for _ in 1 2; do
    rm -f "$ci/windows.igs"
    windows_status=0
    wine "$exe" "$input" "$ci/windows.igs" >"$ci/windows.out" \
      2>"$ci/windows.err" </dev/null || windows_status=$?
    grep -q '^surfmend - fixes' "$ci/windows.err" && break
    echo "wine did not start surfmend.exe on $input (status $windows_status)" >&2
  done
  [ "$linux_status" = "$windows_status" ] ||
    { echo "status differs: $input" >&2; exit 1; }
  for stream in igs out err; do
    # A run that fails makes no output: then neither has one.
    if [ ! -e "$ci/windows.$stream" ] && [ ! -e "$ci/linux.$stream" ]; then
      continue
    fi
    [ -e "$ci/windows.$stream" ] && [ -e "$ci/linux.$stream" ] ||
      { echo "$stream made by one only: $input" >&2; exit 1; }
    # No line may end in a bare LF; then the bytes match once CR LF is LF.
    if [ -s "$ci/windows.$stream" ] &&
       grep -q $'[^\r]$' "$ci/windows.$stream"; then
      echo "a line without CR LF in $stream of $input" >&2
      exit 1
    fi
    tr -d '\r' <"$ci/windows.$stream" | cmp -s - "$ci/linux.$stream" ||
      { echo "$stream differs: $input" >&2; exit 1; }
  done
  compared=$((compared + 1))
  if [ -s "$ci/linux.igs" ]; then repaired=$((repaired + 1)); fi
done < <(comparison_inputs)
echo "Windows and Linux agree on $compared files, $repaired of them repaired"

inputs=$(scan_inputs)
scan_report "$inputs" "$(native_build)/surfmend-scan" >"$ci/linux-scan.jsonl"
scan_report "$inputs" wine "$build/surfmend-scan.exe" </dev/null |
  tr -d '\r' >"$ci/windows-scan.jsonl"
cmp "$ci/linux-scan.jsonl" "$ci/windows-scan.jsonl" ||
  { diff "$ci/linux-scan.jsonl" "$ci/windows-scan.jsonl" | head >&2; exit 1; }
echo "surfmend-scan.exe and surfmend-scan agree on" \
  "$(ls "$inputs" | wc -l) files: $(tail -n 1 "$ci/linux-scan.jsonl")"
