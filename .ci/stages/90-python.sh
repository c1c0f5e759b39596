#!/usr/bin/env bash
# The three Python wheels, built offline from the static binaries, listed
# and checked; the x86-64 one installed in a fresh venv and tested with
# pytest, outside the source tree.
source "$(dirname "$0")/../lib/common.sh"
rm -rf "$ci/wheels"
# From the static binaries the stages before built: the x86-64 and aarch64
# static builds and the Windows one.
linux=$(static_build)
arm=$(aarch64_build)
windows=$(windows_build)
SURFMEND_LINUX_BUILD=$linux SURFMEND_AARCH64_BUILD=$arm \
  SURFMEND_WINDOWS_BUILD=$windows "$clone/python/build_wheels.sh" "$ci/wheels"
version=$(sed -n 's/^project(surfmend VERSION \([0-9.]*\).*/\1/p' "$clone/CMakeLists.txt")
for tag in manylinux2014_x86_64 manylinux2014_aarch64 win_amd64; do
  whl=$ci/wheels/surfmend-$version-py3-none-$tag.whl
  unzip -l "$whl"
  suffix=
  if [ "$tag" = win_amd64 ]; then suffix=.exe; fi
  for entry in surfmend/__init__.py surfmend/py.typed \
               "surfmend-$version.dist-info/LICENSE" \
               "surfmend-$version.dist-info/METADATA"; do
    unzip -l "$whl" "$entry" >/dev/null || { echo "$whl lacks $entry" >&2; exit 1; }
  done
  for program in surfmend surfmend-scan; do
    zipinfo "$whl" "surfmend/bin/$program$suffix" | grep -q '^-rwxr-xr-x' ||
      { echo "$whl: $program$suffix is not executable" >&2; exit 1; }
  done
  metadata=$(unzip -p "$whl" "surfmend-$version.dist-info/METADATA")
  for field in "Name: surfmend" "Version: $version" "License: MIT" \
               "Description-Content-Type: text/markdown"; do
    grep -qx "$field" <<<"$metadata" || { echo "$whl: no $field" >&2; exit 1; }
  done
  grep -qx "Tag: py3-none-$tag" <(unzip -p "$whl" "surfmend-$version.dist-info/WHEEL")
done
# The package's types, as the x86-64 wheel holds it (with its generated
# version module).
rm -rf "$ci/typed"
mkdir -p "$ci/typed"
(cd "$ci/typed" && unzip -q \
  "$ci/wheels/surfmend-$version-py3-none-manylinux2014_x86_64.whl" 'surfmend/*.py' &&
  /usr/bin/python3 -m mypy --strict --no-incremental surfmend)
# Debian's pytest comes in through the system's packages; the package
# itself only from the wheel. The tests run outside the source tree.
rm -rf "$ci/venv" "$ci/pytests"
/usr/bin/python3 -m venv --system-site-packages "$ci/venv"
"$ci/venv/bin/pip" install -q --no-index \
  "$ci/wheels/surfmend-$version-py3-none-manylinux2014_x86_64.whl"
cp -R "$clone/python/tests" "$ci/pytests"
(cd "$ci/pytests" && SURFMEND_FIXTURES=$clone/tests/data \
  SURFMEND_EXAMPLES=$clone/examples SURFMEND_EXPECTED_VERSION=$version \
  "$ci/venv/bin/python" -m pytest -q -p no:cacheprovider .)
