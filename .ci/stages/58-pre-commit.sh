#!/usr/bin/env bash
# The pre-commit hook (.pre-commit-hooks.yaml) as its users meet it, with
# Debian's pre-commit: `pre-commit try-repo` on a repository holding a
# sound file and one that needs the repair fails, and passes once the file
# is repaired with surfmend.
source "$(dirname "$0")/../lib/common.sh"
build=$(native_build)
folder=$ci/pre-commit
rm -rf "$folder"
mkdir -p "$folder/models"
export PRE_COMMIT_HOME=$folder/cache PATH=$build:$PATH
cd "$folder/models"
git init -q .
cp "$root/tests/data/bracket.expected.igs" sound.igs
cp "$root/examples/bracket.igs" "needs repair.IGES"
git add .
try() { pre-commit try-repo "$clone" surfmend-scan --all-files >"$folder/try.log" 2>&1; }
if try; then
  cat "$folder/try.log" >&2
  echo "the hook passed a file that needs the repair" >&2
  exit 1
fi
grep -q "needs repair.IGES" "$folder/try.log" ||
  { cat "$folder/try.log" >&2; echo "the hook did not name the file" >&2; exit 1; }
surfmend "needs repair.IGES" fixed.igs >/dev/null 2>&1
mv fixed.igs "needs repair.IGES"
git add .
try || { cat "$folder/try.log" >&2; echo "the hook failed repaired files" >&2; exit 1; }
echo "pre-commit try-repo fails on a file that needs the repair and passes once it is repaired"
