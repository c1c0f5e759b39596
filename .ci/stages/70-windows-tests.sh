#!/usr/bin/env bash
# The Windows build (mingw-w64) and every test under Wine; the programs
# need no DLL beyond the system's.
source "$(dirname "$0")/../lib/common.sh"
build=$(windows_build)
start_wine
windows_tests() {  # LOG [CTEST OPTION...]
  local log=$1
  shift
  (cd "$clone" && ctest --preset windows "$@" 2>&1) |
    tee "$log" | grep -E "tests passed|Skipped|Failed|\*\*\*"
  grep -q "100% tests passed" "$log"
}
if ! windows_tests "$ci/windows-tests.log"; then
  cat "$ci/windows-tests.log"
  # Wine now and then fails to start a process on a loaded machine: a test
  # program (seen: a test "failed" in 10 ms, where wine alone needs 300) or
  # a program that a test starts (seen once: one surfmend.exe of the batch
  # file's loop, while the scan tests ran beside it), or a Ctrl-C to a
  # scan that is starting a worker stays unanswered (seen in about one run
  # of five of RepairIntoTest.AnInterruptedRunLeavesWholeFilesAndASecond-
  # Finishes, in the build of 2027-01-02 as in later ones). A failed test
  # runs again, alone, up to three times; it must pass then, and the log
  # says it failed first.
  passed=false
  for attempt in 1 2 3; do
    echo "tests failed under Wine: running them again, one at a time" \
      "(attempt $attempt)" >&2
    if windows_tests "$ci/windows-rerun.log" --rerun-failed -j 1; then
      passed=true
      break
    fi
  done
  $passed
  echo "passed when run again alone:" \
    "$(grep -c 'Test *#.*Passed' "$ci/windows-rerun.log") test(s)" >&2
fi
echo "skipped on Windows: $(grep -c '\*\*\*Skipped' "$ci/windows-tests.log")"
for program in "$build/surfmend.exe" "$build/surfmend-scan.exe" \
               "$build/surfmend-path.exe" "$build/surfmend-explorer.exe"; do
  dlls=$(x86_64-w64-mingw32-objdump -p "$program" |
    awk '/DLL Name/ { print $3 }')
  echo "${program##*/} needs: $dlls"
  for dll in $dlls; do
    case "$dll" in
      KERNEL32.dll | msvcrt.dll | ADVAPI32.dll | USER32.dll) ;;
      *) echo "${program##*/} needs $dll" >&2; exit 1 ;;
    esac
  done
done
# Each program says who it is: version, product, publisher and icon.
version=$(sed -n 's/^project(surfmend VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
/usr/bin/python3 "$root/.ci/lib/pe_resources.py" "$version" \
  "$build/surfmend.exe" "$build/surfmend-scan.exe" "$build/surfmend-path.exe" \
  "$build/surfmend-explorer.exe"
