#!/usr/bin/env bash
# The fully static tarball: its binaries run in an empty chroot, without
# libc, loader or /proc.
source "$(dirname "$0")/../lib/common.sh"
needs_root "it runs the binaries with chroot"
static=$(static_build)
(cd "$static" && rm -f ./*.tar.gz && cpack -G TGZ >/dev/null)
tarball=$(ls "$static"/surfmend-*-linux-x86_64.tar.gz)
tar -tzf "$tarball" | sort
rm -rf "$static"/surfmend-*-linux-x86_64/
tar -xzf "$tarball" -C "$static"
binary=$(ls "$static"/surfmend-*-linux-x86_64/bin/surfmend)
# A static PIE: no loader to ask for, no library to load.
if readelf -l "$binary" | grep -q INTERP ||
   readelf -d "$binary" | grep -q NEEDED; then
  echo "$binary is not fully static" >&2
  exit 1
fi
jail=$ci/jail
rm -rf "$jail"
mkdir -p "$jail"
mkdir -m 1777 "$jail/tmp"
cp "$binary" "${binary%/*}/surfmend-scan" "$root/examples/bracket.igs" \
  "$jail/"
# No libc, no loader, nothing but the binary, the input and a scratch place.
chroot "$jail" /surfmend /bracket.igs /fixed.igs >/dev/null 2>&1
cmp "$jail/fixed.igs" "$root/tests/data/bracket.expected.igs"
# The scanner starts its workers without /proc, from the name it was run by.
scan_status=0
chroot "$jail" /surfmend-scan /bracket.igs >"$ci/jail-scan.txt" ||
  scan_status=$?
[ "$scan_status" = 1 ]
[ "$(cat "$ci/jail-scan.txt")" = \
  "/bracket.igs: repair needed: 1 trimmed surface (DE 31)" ]
# A sound input and a missing one: an empty result, and the previous file
# left as it was.
cp "$root/tests/data/bracket.expected.igs" "$jail/sound.igs"
chroot "$jail" /surfmend /sound.igs /empty.igs >/dev/null 2>&1
[ -f "$jail/empty.igs" ] && [ ! -s "$jail/empty.igs" ]
cp "$jail/fixed.igs" "$jail/kept.igs"
status=0
chroot "$jail" /surfmend /missing.igs /kept.igs >/dev/null 2>&1 || status=$?
[ "$status" = 1 ]
cmp "$jail/kept.igs" "$jail/fixed.igs"
rm "$jail/sound.igs" "$jail/empty.igs" "$jail/kept.igs"
# Without /proc the new output had a hidden name while it was written: none
# may be left, nor any scratch file.
[ "$(ls -A "$jail" | tr '\n' ' ')" = \
  "bracket.igs fixed.igs surfmend surfmend-scan tmp " ]
[ -z "$(ls -A "$jail/tmp")" ]
echo "the static binaries repaired and scanned the example inside an empty chroot"
