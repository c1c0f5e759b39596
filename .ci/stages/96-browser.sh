#!/usr/bin/env bash
# The page in Debian's Chromium and Firefox ESR, driven by playwright-core
# and puppeteer-core (over WebDriver BiDi) from npm, served by a local
# static server: web/test/browser.mjs on every comparison input and on a
# file with a million warnings, and the optional model view (its code
# from npm, pinned by hash) on examples/models/grid.igs. Chromium's
# screenshots go to build-ci/browser/page.png and view.png. Without the
# npm registry the stage says so and tests nothing.
source "$(dirname "$0")/../lib/common.sh"
native=$(native_build)/surfmend
wasm_builds
folder=$ci/browser
rm -rf "$folder"
mkdir -p "$folder"
if ! (cd "$folder" && timeout 300 npm install --no-audit --no-fund --silent \
        playwright-core@1.66.1 puppeteer-core@24.43.1 \
        occt-import-js@0.0.23 three@0.188.0 >/dev/null 2>&1); then
  echo "the npm registry cannot be reached: the browser test is skipped"
  exit 0
fi
# The page again, with the model view.
(cd "$clone" && CXXFLAGS=-Werror cmake --preset web \
    -DSURFMEND_WEB_VIEW_MODULES="$folder/node_modules" >/dev/null &&
  cmake --build --preset web >/dev/null)
/usr/bin/python3 "$root/web/test/many_warnings.py" "$root/examples/bracket.igs" \
  1000000 "$folder/million-warnings.igs"
# A server on a free port, gone with the stage, as the docs say to serve
# the page: a copy of it with the test's probe worker beside.
cp -r "$clone/build-web/web" "$folder/site"
cp "$root/web/test/probe-worker.js" "$folder/site/"
/usr/bin/python3 -u -m http.server 0 --bind 127.0.0.1 \
  --directory "$folder/site" >"$folder/server.log" 2>&1 &
server=$!
trap 'kill "$server" 2>/dev/null || true' EXIT
for _ in $(seq 50); do
  port=$(sed -n 's/.* port \([0-9]*\) .*/\1/p' "$folder/server.log")
  [ -z "$port" ] || break
  sleep 0.1
done
[ -n "$port" ] || { echo "the page's server did not start" >&2; exit 1; }
mapfile -t inputs < <(echo "$root/examples/bracket.igs"; comparison_inputs)
for browser in chromium firefox; do
  SURFMEND_VIEW_INPUT=$root/examples/models/grid.igs \
  SURFMEND_VIEW_SHOT=$folder/view.png \
  NODE_PATH=$folder/node_modules node "$root/web/test/browser.mjs" "$browser" \
    "http://127.0.0.1:$port/" "$native" "$folder/$browser.png" \
    "$folder/million-warnings.igs" "${inputs[@]}"
done
mv "$folder/chromium.png" "$folder/page.png"
[ -f "$folder/view.png" ] ||
  { echo "Chromium drew no model view" >&2; exit 1; }
