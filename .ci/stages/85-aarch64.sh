#!/usr/bin/env bash
# The aarch64 build: every test under qemu-aarch64-static, its output
# against the x86-64 binary's byte for byte (the comparison inputs and a
# generated 20 MB file), surfmend-scan likewise, and its tarball, .deb
# (lintian) and RPM (rpmlint).
source "$(dirname "$0")/../lib/common.sh"
native=$(native_build)
build=$(aarch64_build)
arm=$build/surfmend
(cd "$clone" && ctest --preset linux-aarch64 2>&1) |
  tee "$ci/aarch64-tests.log" | grep -E "tests passed|Skipped|Failed|\*\*\*"
grep -q "100% tests passed" "$ci/aarch64-tests.log"

"$native/surfmend_generate_iges" "$ci/generated.igs" 20 >/dev/null
compared=0
while IFS= read -r input; do
  # Each run gets a new output: one that held data stays as it is when
  # nothing needs the repair.
  rm -f "$ci/x86.igs" "$ci/arm.igs"
  x86=0 a64=0
  "$native/surfmend" "$input" "$ci/x86.igs" >"$ci/x86.out" \
    2>"$ci/x86.err" </dev/null || x86=$?
  qemu-aarch64-static "$arm" "$input" "$ci/arm.igs" >"$ci/arm.out" \
    2>"$ci/arm.err" </dev/null || a64=$?
  [ "$x86" = "$a64" ] || { echo "status differs: $input" >&2; exit 1; }
  for stream in igs out err; do
    # A run that fails makes no output: then neither has one.
    if [ ! -e "$ci/x86.$stream" ] && [ ! -e "$ci/arm.$stream" ]; then
      continue
    fi
    cmp -s "$ci/x86.$stream" "$ci/arm.$stream" ||
      { echo "$stream differs: $input" >&2; exit 1; }
  done
  compared=$((compared + 1))
done < <(comparison_inputs; echo "$ci/generated.igs")
echo "aarch64 and x86-64 agree on $compared files"

# The scanner through the emulator's script, which its workers run too.
inputs=$ci/scan-inputs-aarch64
rm -rf "$inputs"
cp -R "$(scan_inputs)" "$inputs"
cp "$ci/generated.igs" "$inputs/generated.igs"
scan_report "$inputs" "$native/surfmend-scan" >"$ci/x86-scan.jsonl"
scan_report "$inputs" "$build/emulated/surfmend-scan" >"$ci/arm-scan.jsonl"
cmp "$ci/x86-scan.jsonl" "$ci/arm-scan.jsonl"
echo "surfmend-scan on aarch64 and x86-64 agree on $(ls "$inputs" | wc -l) files"

static=$(static_build)
(cd "$static" && rm -f ./*.tar.gz && cpack -G TGZ >/dev/null)
(cd "$build" && rm -f ./*.deb ./*.rpm ./*.tar.gz &&
  cpack -G TGZ >/dev/null && cpack -G DEB >/dev/null)
rpm_package "$build"
# The tarball holds what the x86-64 one holds.
[ "$(tar -tzf "$build"/surfmend-*-linux-aarch64.tar.gz |
     sed 's/aarch64/ARCH/' | sort)" = \
  "$(tar -tzf "$static"/surfmend-*-linux-x86_64.tar.gz |
     sed 's/x86_64/ARCH/' | sort)" ]
deb_arm=$(ls "$build"/surfmend_*_arm64.deb)
dpkg-deb --info "$deb_arm" | grep -E "Package|Version|Architecture"
lintian --fail-on error,warning "$deb_arm"
rpm_arm=$(ls "$build"/surfmend-*-1.aarch64.rpm)
rpmlint -c "$root/packaging/rpm/rpmlint.toml" "$rpm_arm" 2>/dev/null |
  tee "$ci/rpmlint-arm.log" | tail -n 1
grep -q " 0 errors, 0 warnings" "$ci/rpmlint-arm.log"
echo "the aarch64 tarball, .deb and RPM are built and lint clean"
