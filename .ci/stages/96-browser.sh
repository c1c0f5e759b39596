#!/usr/bin/env bash
# The page in Debian's Chromium and Firefox ESR, driven by playwright-core
# and puppeteer-core (over WebDriver BiDi) from npm, served by a local
# static server: web/test/browser.mjs on every comparison input and on a
# file with a million warnings; Chromium's screenshot goes to
# build-ci/browser/page.png. Without the npm registry the stage says so
# and tests nothing.
source "$(dirname "$0")/../lib/common.sh"
native=$(native_build)/surfmend
wasm_builds
folder=$ci/browser
rm -rf "$folder"
mkdir -p "$folder"
if ! (cd "$folder" && timeout 300 npm install --no-audit --no-fund --silent \
        playwright-core@1.66.1 puppeteer-core@24.43.1 >/dev/null 2>&1); then
  echo "the npm registry cannot be reached: the browser test is skipped"
  exit 0
fi
/usr/bin/python3 "$root/web/test/many_warnings.py" "$root/examples/bracket.igs" \
  1000000 "$folder/million-warnings.igs"
# A server on a free port, gone with the stage.
/usr/bin/python3 -u -m http.server 0 --bind 127.0.0.1 \
  --directory "$clone/build-web/web" >"$folder/server.log" 2>&1 &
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
  NODE_PATH=$folder/node_modules node "$root/web/test/browser.mjs" "$browser" \
    "http://127.0.0.1:$port/" "$native" "$folder/$browser.png" \
    "$folder/million-warnings.igs" "${inputs[@]}"
done
mv "$folder/chromium.png" "$folder/page.png"
