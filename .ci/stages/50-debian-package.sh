#!/usr/bin/env bash
# The Debian package through lintian, installed system-wide, run, removed.
source "$(dirname "$0")/../lib/common.sh"
needs_root "it installs the package with dpkg"
build=$(native_build)
(cd "$build" && rm -f ./*.deb && cpack -G DEB >/dev/null)
deb=$(ls "$build"/surfmend_*_amd64.deb)
dpkg-deb --info "$deb" | grep -E "Package|Version|Section|Priority|Depends"
# Any error or warning fails; overrides carry a comment that says why.
lintian --fail-on error,warning "$deb"
dpkg -i "$deb" >/dev/null
run=$(mktemp -d)
trap 'rm -rf "$run"' EXIT
/usr/bin/surfmend "$root/examples/bracket.igs" "$run/fixed.igs" >/dev/null 2>&1
cmp "$run/fixed.igs" "$root/tests/data/bracket.expected.igs"
scan_status=0
/usr/bin/surfmend-scan "$root/examples/bracket.igs" >"$run/scan.txt" ||
  scan_status=$?
[ "$scan_status" = 1 ]
[ "$(cat "$run/scan.txt")" = \
  "$root/examples/bracket.igs: repair needed: 1 trimmed surface (DE 31)" ]
man -w surfmend
man -w surfmend-scan
dpkg -r surfmend >/dev/null
[ ! -e /usr/bin/surfmend ] && [ ! -e /usr/bin/surfmend-scan ]
echo "the package installed, repaired and scanned the example, and went"
