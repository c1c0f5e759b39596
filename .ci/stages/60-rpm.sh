#!/usr/bin/env bash
# The RPM from the static build: rpmlint, installed into an empty root with
# rpm --root, run there and removed.
source "$(dirname "$0")/../lib/common.sh"
needs_root "it runs the installed binaries with chroot"
static=$(static_build)
rm -f "$static"/*.rpm
rpm_package "$static"
rpm_file=$(ls "$static"/surfmend-*-1.x86_64.rpm)
rpm -qpi "$rpm_file" 2>/dev/null |
  grep -E "^(Name|Version|Release|License|Group|Summary)"
# Only the findings that do not apply here are filtered, each with its reason.
rpmlint -c "$root/packaging/rpm/rpmlint.toml" "$rpm_file" 2>/dev/null |
  tee "$ci/rpmlint.log" | tail -n 1
grep -q " 0 errors, 0 warnings" "$ci/rpmlint.log"
# Exactly the files that docs/install.md lists.
listed=$(awk '/^The RPM installs:/ { on = 1 } on && /^$/ { exit }
  on { gsub(/[`,]/, ""); for (i = 1; i <= NF; i++) if ($i ~ /^\//) {
    sub(/\.$/, "", $i); print $i } }' "$root/docs/install.md" | sort)
packaged=$(rpm -qpl "$rpm_file" 2>/dev/null |
  grep -v '^/usr/share/doc/surfmend$' | sort)
[ -n "$listed" ] && [ "$listed" = "$packaged" ] ||
  { echo "the RPM holds: $packaged; docs/install.md lists: $listed" >&2; exit 1; }
rpm_root=$ci/rpm-root
rm -rf "$rpm_root" && mkdir -p "$rpm_root/tmp" && chmod 1777 "$rpm_root/tmp"
rpm --root "$rpm_root" --initdb 2>/dev/null
rpm -ivh --root "$rpm_root" --nodeps "$rpm_file" 2>/dev/null | tail -n 1
cp "$root/examples/bracket.igs" "$rpm_root/tmp/"
chroot "$rpm_root" /usr/bin/surfmend /tmp/bracket.igs /tmp/fixed.igs \
  >/dev/null 2>&1
cmp "$rpm_root/tmp/fixed.igs" "$root/tests/data/bracket.expected.igs"
scan_status=0
chroot "$rpm_root" /usr/bin/surfmend-scan /tmp/bracket.igs \
  >"$ci/rpm-scan.txt" || scan_status=$?
[ "$scan_status" = 1 ] && grep -q "repair needed" "$ci/rpm-scan.txt"
rpm -e --root "$rpm_root" surfmend 2>/dev/null
rm "$rpm_root"/tmp/*.igs
left=$(find "$rpm_root" -name '*surfmend*' ! -path '*/.rpmdb/*')
[ -z "$left" ] || { echo "left after rpm -e: $left" >&2; exit 1; }
echo "the installed RPM repaired the example in its root, and rpm -e took it all"

# The packages in a clone whose path has a blank, made with the commands
# that docs/install.md gives.
blank="$ci/a folder with blanks"
rm -rf "$blank" && git clone -q --no-hardlinks "$root" "$blank/surfmend"
(cd "$blank/surfmend" &&
  cmake -S . -B build-static -DCMAKE_BUILD_TYPE=Release -DSURFMEND_STATIC=ON \
    -DSURFMEND_BUILD_TESTS=OFF >/dev/null &&
  cmake --build build-static --target surfmend surfmend-scan \
    surfmend_package_files >/dev/null &&
  cd build-static && cpack -G DEB >/dev/null && cpack -G TGZ >/dev/null &&
  cpack -G RPM >/dev/null)
ls "$blank/surfmend/build-static"/*.deb "$blank/surfmend/build-static"/*.tar.gz \
  "$blank/surfmend/build-static"/*.rpm >/dev/null
staged=$(printf %s "$blank/surfmend/build-static" | md5sum | cut -d' ' -f1)
rm -rf "$blank" "${XDG_CACHE_HOME:-$HOME/.cache}/surfmend-rpm/$staged"
echo "the .deb, the tarball and the RPM build in a path with blanks"
