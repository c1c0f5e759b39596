#!/usr/bin/env bash
# Memcheck over real files: no leak, no invalid access, on runs that repair
# (the fixtures, and a generated file with many repairs) and runs that do
# not (every corpus file; skipped with a message when the corpus is absent).
# Usage: valgrind_corpus.sh SURFMEND GENERATOR SOURCE_DIR
set -euo pipefail
binary=$1 generator=$2 source=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$generator" "$work/generated.igs" 1 >/dev/null

inputs=("$source"/tests/data/*.igs "$source"/examples/*.igs "$work/generated.igs")
if [ -d "$source/../shared/corpus" ]; then
  inputs+=("$source"/../shared/corpus/*.ig* "$source"/../shared/corpus/*.IG*)
else
  echo "../shared/corpus is absent: corpus files skipped"
fi
failed=0
for input in "${inputs[@]}"; do
  [ -f "$input" ] || continue
  # The tool's own status 1 (a refused input) is no memcheck finding. Still
  # reachable memory is no leak: the statically linked libstdc++ keeps its
  # 72 KiB emergency exception pool to the end, where valgrind cannot free it.
  status=0
  valgrind --quiet --error-exitcode=99 --leak-check=full \
    --errors-for-leak-kinds=definite,indirect,possible \
    "$binary" "$input" "$work/out.igs" \
    >/dev/null 2>"$work/log" || status=$?
  if [ "$status" -eq 99 ] || grep -q '==[0-9]*==' "$work/log"; then
    echo "memcheck: $input (status $status)"; grep '==[0-9]*==' "$work/log" | head -20
    failed=1
  fi
done
echo "memcheck over ${#inputs[@]} inputs: $([ $failed = 0 ] && echo clean || echo FAILED)"
exit $failed
