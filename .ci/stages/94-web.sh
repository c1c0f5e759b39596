#!/usr/bin/env bash
# The browser page's repair, run by Node as the page's worker runs it (the
# module and web/repair.js), against the native tool on every comparison
# input and on a file with 200,000 warnings, which the page caps; and the
# page's size.
source "$(dirname "$0")/../lib/common.sh"
native=$(native_build)/surfmend
wasm_builds
page=$clone/build-web/web
mkdir -p "$ci/web"
/usr/bin/python3 "$root/web/test/many_warnings.py" "$root/examples/bracket.igs" \
  200000 "$ci/web/many-warnings.igs"
mapfile -t inputs < <(comparison_inputs)
node "$root/web/test/compare.mjs" "$page" "$native" "${inputs[@]}" \
  "$ci/web/many-warnings.igs"
size=$(cat "$page"/*.html "$page"/*.css "$page"/*.js "$page"/*.mjs \
  "$page"/*.wasm | gzip -9 | wc -c)
[ "$size" -le 153600 ] ||
  { echo "the page is $size bytes gzipped, more than 150 KB" >&2; exit 1; }
echo "the page is $size bytes gzipped"
