#!/usr/bin/env bash
# The npm package: surfmend built as a WASI module (the wasi preset), packed
# with npm pack, installed from its tarball into a folder of its own and run
# through npx on every comparison input: the native tool's bytes on every
# stream, and its status; then the cases that name files in other ways;
# then the package as a library (repair()) and its types.
source "$(dirname "$0")/../lib/common.sh"
native=$(native_build)/surfmend
wasm_builds
rm -rf "$ci/npm"
mkdir -p "$ci/npm/install" "$ci/npm/work"
(cd "$clone/build-wasi/npm" && npm pack --silent --pack-destination "$ci/npm")
tarball=$(ls "$ci"/npm/surfmend-*.tgz)
(cd "$ci/npm/install" &&
  npm install --offline --no-audit --no-fund --silent "$tarball")
# Each run by name through PATH, as a user starts it: the usage names it so.
native_path=$(dirname "$native"):$PATH
node_path=$ci/npm/install/node_modules/.bin:$PATH
echo "installed from $(basename "$tarball"):" \
  "$(stat -c %s "$ci/npm/install/node_modules/surfmend/surfmend.wasm") bytes of wasm"

# Both tools in one folder, on names as a user types them. An output that
# is the input is compared by its streams and left in place.
compare() {  # ARGUMENT...
  local native_status=0 node_status=0 output=${2:-} kept=
  if [ -n "$output" ] && [ -e "$output" ]; then kept=yes; fi
  if [ -z "$kept" ] && [ -n "$output" ]; then rm -f "$output"; fi
  PATH=$native_path surfmend "$@" >native.out 2>native.err </dev/null ||
    native_status=$?
  rm -f native.igs node.igs
  if [ -z "$kept" ] && [ -e "$output" ]; then mv "$output" native.igs; fi
  PATH=$node_path surfmend "$@" >node.out 2>node.err </dev/null ||
    node_status=$?
  if [ -z "$kept" ] && [ -e "$output" ]; then mv "$output" node.igs; fi
  [ "$native_status" = "$node_status" ] ||
    { echo "status differs on $*: $native_status, $node_status" >&2; exit 1; }
  for stream in out err igs; do
    if [ -e "native.$stream" ] || [ -e "node.$stream" ]; then
      cmp -s "native.$stream" "node.$stream" ||
        { echo "$stream differs on $*" >&2; exit 1; }
    fi
  done
}

cd "$ci/npm/work"
compared=0
repaired=0
while IFS= read -r input; do
  mkdir -p in
  cp "$input" "in/${input##*/}"
  compare "in/${input##*/}" out.igs
  compared=$((compared + 1))
  if [ -s node.igs ]; then repaired=$((repaired + 1)); fi
  rm -rf in
done < <(comparison_inputs)
echo "npx surfmend and surfmend agree on $compared files, $repaired of them repaired"

# Names in other forms: a bare name, another folder, an absolute path, a
# missing input, a folder that does not exist, one file named twice, and
# the usage.
cp "$root/examples/bracket.igs" part.igs
mkdir -p "sub folder"
compare part.igs fixed.igs
compare part.igs "sub folder/fixed.igs"
compare "$PWD/part.igs" "$PWD/sub folder/fixed.igs"
compare missing.igs fixed.igs
compare part.igs "no such folder/fixed.igs"
compare part.igs part.igs
compare part.igs ./part.igs
cmp -s part.igs "$root/examples/bracket.igs" ||
  { echo "a run changed its input" >&2; exit 1; }
compare
compare part.igs
compare part.igs a.igs b.igs
[ ! -e fixed.igs ] || { echo "a failed run left an output" >&2; exit 1; }
echo "and on named files in every form, missing ones and the usage"

# The package as a library: repair() by import and by require, on bytes
# and on paths, against the native tool; then its types, with TypeScript
# from npm (skipped, and said, when the registry cannot be reached).
packed=$(stat -c %s "$tarball")
[ "$packed" -le 153600 ] ||
  { echo "the package packs to $packed bytes, over 150 KB" >&2; exit 1; }
awk 'NR == 10 { print "a damaged line" } 1' "$root/examples/bracket.igs" \
  >"$ci/npm/damaged.igs"
cp "$root"/npm/test/api_test.mjs "$root"/npm/test/types_test.* "$ci/npm/install/"
(cd "$ci/npm/install" &&
  node api_test.mjs "$native" "$root/examples/bracket.igs" \
    "$root"/tests/data/*.igs "$ci/npm/damaged.igs")
mkdir -p "$ci/npm/typescript"
if (cd "$ci/npm/typescript" && timeout 300 npm install --no-audit --no-fund \
      --silent typescript@5.9.3 >/dev/null 2>&1); then
  (cd "$ci/npm/install" &&
    "$ci/npm/typescript/node_modules/.bin/tsc" --noEmit --strict \
      --module nodenext --moduleResolution nodenext --target es2022 \
      --lib es2022 types_test.ts types_test.cts)
  echo "the package's types check with tsc, as an ES module and as CommonJS"
else
  echo "the npm registry cannot be reached: the types check is skipped"
fi
