#!/usr/bin/env bash
# The Windows zip; the installer, silent as winget runs it, installed,
# found through the user's PATH, run and uninstalled under Wine; and
# signing of the exe and the installer with a certificate made for the run.
source "$(dirname "$0")/../lib/common.sh"
build=$(windows_build)
start_wine
(cd "$build" && rm -f ./*.zip && cpack -G ZIP >/dev/null)
unzip -l "$build"/surfmend-*-windows-x86_64.zip

# The installer, silent as winget runs it: for the user alone, the exe found
# through the user's PATH by a new cmd, and an uninstaller that leaves the
# rest of that PATH as it was, down to its empty and unexpanded entries.
(cd "$build" && rm -f ./*-setup.exe && cpack -G NSIS64 >/dev/null)
setup=$(ls "$build"/surfmend-*-windows-x86_64-setup.exe)
version=$(sed -n 's/^project(surfmend VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
/usr/bin/python3 "$root/.ci/lib/pe_resources.py" "$version" "$setup"
rm -f "$ci/installed.igs"
user_path() {
  wine reg query 'HKCU\Environment' /v Path 2>/dev/null | tr -d '\r' |
    sed -n 's/^ *Path  *REG_[A-Z_]*  *//p'
}
local_appdata=$(wine cmd /c echo %LOCALAPPDATA% | tr -d '\r')
instdir="$local_appdata\\Programs\\surfmend"
instdir_unix=$(winepath -u "$instdir")
uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\surfmend'
temp_unix=$(winepath -u "$(wine cmd /c echo %TEMP% | tr -d '\r')")
# The user's PATH as it was, by its raw bytes and type.
path_state() {
  wine reg query 'HKCU\Environment' /v Path 2>/dev/null | tr -d '\r' |
    sed -n 's/^ *Path  *\(REG_[A-Z_]*\)  */\1 /p' || true
}
# A PATH of LENGTH characters as users have them.
long_path() {
  local path='%SystemRoot%\system32;;C:\Program Files\Git\cmd' n=0
  while [ ${#path} -lt "$1" ]; do
    path="$path;C:\Tools\tool-$n\bin"
    n=$((n + 1))
  done
  printf '%s' "${path:0:$1}"
}
# Wine's cmd stops looking at an empty PATH entry, so the run through PATH
# has none; the second round checks that such entries survive; the rest
# are PATHs of every length that a string of the old installer could not
# hold, of both types, and none at all.
rounds=('REG_EXPAND_SZ C:\windows\system32;%USERPROFILE%\bin;C:\Tools\surfmend-old'
        'REG_EXPAND_SZ ;C:\windows\system32;;%USERPROFILE%\bin;'
        'absent')
for length in 977 1023 1024 2047 8000; do
  rounds+=("REG_SZ $(long_path "$length")" "REG_EXPAND_SZ $(long_path "$length")")
done
for round in "${rounds[@]}"; do
  type=${round%% *} path_before=${round#* }
  echo "PATH before: $type, ${#path_before} characters"
  if [ "$type" = absent ]; then
    wine reg delete 'HKCU\Environment' /v Path /f >/dev/null 2>&1 || true
  else
    wine reg add 'HKCU\Environment' /v Path /t "$type" /d "$path_before" \
      /f >/dev/null
  fi
  state_before=$(path_state)
  for _ in 1 2; do  # Installed twice: the PATH entry is added once.
    wine "$setup" /S
  done
  if [ "$type" = absent ]; then expected="$instdir"; else
    expected="$path_before;$instdir"; fi
  [ "$(user_path)" = "$expected" ] ||
    { echo "PATH after install: $(user_path | cut -c1-200)" >&2; exit 1; }
  if [ ! -e "$ci/installed.igs" ]; then
    wine reg query "$uninstall_key" | tr -d '\r' |
      grep -E "DisplayVersion|Publisher|QuietUninstallString|EstimatedSize|DisplayIcon"
    WINEPATH="$(user_path)" wine cmd /c surfmend.exe \
      "$(winepath -w "$root/examples/bracket.igs")" \
      "$(winepath -w "$ci/installed.igs")" >/dev/null 2>&1
    tr -d '\r' <"$ci/installed.igs" |
      cmp - "$root/tests/data/bracket.expected.igs"
    WINEPATH="$(user_path)" wine cmd /c surfmend-scan.exe --version |
      tr -d '\r' | grep -qx "surfmend-scan [0-9.]*"
    echo "the installed surfmend.exe, found through the user's PATH," \
      "repaired the example; surfmend-scan.exe runs too"
    # Explorer's verb on every model extension, for this user.
    for extension in .igs .iges .ige; do
      verb="HKCU\\Software\\Classes\\SystemFileAssociations\\$extension\\shell\\surfmend"
      wine reg query "$verb" /v MUIVerb | tr -d '\r' |
        grep -q "Repair with surfmend"
      wine reg query "$verb\\command" /ve | tr -d '\r' |
        grep -qF "\"$instdir\\surfmend-explorer.exe\" \"%1\""
    done
    echo "Explorer's \"Repair with surfmend\" is registered for .igs, .iges, .ige"
  fi
  # The uninstaller hands its work to a copy of itself and returns at once.
  wine "$instdir\\uninstall.exe" /S
  # Its folder goes, and then its PATH entry: wait for both.
  for _ in $(seq 100); do
    [ -e "$instdir_unix" ] || [ "$(path_state)" != "$state_before" ] || break
    sleep 0.2
  done
  [ ! -e "$instdir_unix" ] || { echo "the uninstaller left $instdir" >&2; exit 1; }
  [ "$(path_state)" = "$state_before" ] ||
    { echo "PATH after uninstall: $(path_state | cut -c1-200)" >&2; exit 1; }
  if wine reg query "$uninstall_key" >/dev/null 2>&1; then
    echo "the uninstaller left $uninstall_key" >&2
    exit 1
  fi
  if wine reg query 'HKCU\Software\Classes\SystemFileAssociations\.igs\shell\surfmend' \
       >/dev/null 2>&1; then
    echo "the uninstaller left Explorer's verb" >&2
    exit 1
  fi
  if wine reg query 'HKCU\Software\surfmend' >/dev/null 2>&1; then
    echo "the uninstaller left HKCU\Software\surfmend" >&2
    exit 1
  fi
  # That copy is deleted at the next restart, as Windows does it; then its
  # empty folder, ~nsuN.tmp, is all that may stay in %TEMP%.
  sleep 1
  wineboot -r </dev/null >/dev/null 2>&1 || true
  leftover=$(find "$temp_unix" -mindepth 1 \( ! -empty -o ! -name '~nsu*.tmp' \))
  [ -z "$leftover" ] || { echo "left in %TEMP%: $leftover" >&2; exit 1; }
done
echo "the PATH came back byte for byte, type and all, in ${#rounds[@]} rounds"

# An earlier install elsewhere is upgraded where it is; an older version
# does not silently replace a newer one.
elsewhere='C:\Tools\surfmend-old'
elsewhere_unix=$(winepath -u "$elsewhere")
wine reg add 'HKCU\Environment' /v Path /t REG_EXPAND_SZ /d 'C:\windows' /f >/dev/null
wine "$setup" /S "/D=$elsewhere"
[ -x "$elsewhere_unix/surfmend.exe" ]
wine "$setup" /S
[ ! -e "$instdir_unix" ] ||
  { echo "the upgrade went to $instdir, not to the earlier $elsewhere" >&2; exit 1; }
[ "$(user_path)" = "C:\windows;$elsewhere" ] ||
  { echo "PATH after the upgrade: $(user_path)" >&2; exit 1; }
wine reg add "$uninstall_key" /v DisplayVersion /d 99.0.0 /f >/dev/null
# The upgrade's uninstaller runs on from a copy of itself for a moment:
# a setup started while it does ends with 1, so the refusal is asked for
# again once it has gone.
status=0
for _ in 1 2 3 4 5; do
  status=0
  wine "$setup" /S || status=$?
  [ "$status" = 1 ] || break
  sleep 2
done
[ "$status" = 3 ] ||
  { echo "a silent downgrade ended with status $status, not 3" >&2; exit 1; }
wine reg query "$uninstall_key" /v DisplayVersion | tr -d '\r' | grep -q 99.0.0
wine "$elsewhere\\uninstall.exe" /S
for _ in $(seq 100); do [ -e "$elsewhere_unix" ] || break; sleep 0.2; done
[ ! -e "$elsewhere_unix" ] && [ "$(user_path)" = 'C:\windows' ]
echo "an earlier install was upgraded where it was, and a silent downgrade refused"
wine reg delete 'HKCU\Environment' /v Path /f >/dev/null
echo "the uninstaller removed the files, its registry key and its PATH entry"

# Signing works: the exe and the installer, with a certificate made for
# this run alone (a release needs a real one).
openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj "/CN=surfmend CI" \
  -keyout "$ci/sign.key" -out "$ci/sign.crt" 2>/dev/null
for unsigned in "$build/surfmend.exe" "$setup"; do
  osslsigncode sign -certs "$ci/sign.crt" -key "$ci/sign.key" -n surfmend \
    -in "$unsigned" -out "$ci/signed.exe" >/dev/null
  osslsigncode verify -CAfile "$ci/sign.crt" -in "$ci/signed.exe" |
    grep -q "Signature verification: ok"
  rm -f "$ci/signed.exe"
done
echo "the exe and the installer were signed and verified"
