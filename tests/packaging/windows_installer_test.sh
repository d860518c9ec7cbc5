#!/usr/bin/env bash
# The Windows installer of one build under Wine, as a user meets it: a silent install (/S) into
# a fresh prefix installs the product without the virtual scanner (asked for, it is named as
# missing; a bad /VIRTUAL= value is refused before anything is installed), a second one with
# /VIRTUAL=1 over it adds the virtual scanner, then the installed quenscan.exe lists the
# installed source through a source manager that searches the TWAIN folder and scans the
# virtual scanner with it, then a silent uninstall must leave no file and no registry key of
# ours. Wine's own manager loads sources only
# under the names sane.ds and gphoto2.ds, so the scans go through the stand-in manager
# quen_folder_dsm.dll, which walks twain_32 (twain_64) for *.ds files as the TWAIN Working
# Group's manager does; the installed tool also loads the installed source without a manager.
#
# Usage: windows_installer_test.sh [WINDOWS_BUILD_DIR]   (default build/mingw64)
# build/mingw64 runs in a 64-bit prefix; build/mingw32 in a 32-bit one, with a `wine` that runs
# 32-bit programs first in PATH (scripts/test_wine32.sh sets that up).
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build/mingw64}" && pwd)
start=$SECONDS
version=$(sed -n 's/^project(QuenDriver VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
shopt -s nullglob
installers=("$build"/quen-driver-"$version"-win*.exe)
if ((${#installers[@]} != 1)); then
  echo "windows_installer_test: expected one quen-driver-$version-win*.exe in $build" >&2
  exit 1
fi
installer=${installers[0]}
manager=$build/bin/quen_folder_dsm.dll
[[ -f $manager ]] || { echo "windows_installer_test: $manager missing" >&2; exit 1; }
case $installer in
  *-win64.exe) bits=64 arch=win64 ;;
  *) bits=32 arch=win32 ;;
esac
command -v wine >/dev/null || { echo "windows_installer_test: wine is not installed" >&2; exit 1; }

work=$build/installer-test
rm -rf "$work"
mkdir -p "$work"
export WINEPREFIX=$work/prefix WINEARCH=$arch WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
failures=0
pass() { echo "  ok   $1"; }
fail() { echo "  FAIL $1" >&2; failures=$((failures + 1)); }

wine wineboot --init >"$work/wineboot.log" 2>&1 || true
wineserver -w
c=$WINEPREFIX/drive_c
programFiles="$c/Program Files/Quen Driver"
twain=$c/windows/twain_$bits/Dunmere
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\QuenDriver'$bits
regView=()
[[ $bits == 64 ]] && regView=(/reg:64)
# Everything of the prefix before the install, to compare with what the uninstall leaves.
# NSIS runs the uninstaller from a copy in a folder it makes in %TEMP% (~nsu*.tmp); the copy is
# deleted at the next restart, the empty folder is left; everything else counts.
snapshot() { (cd "$c" && find . ! -ipath './users/*/temp/~nsu*.tmp' -print | sort); }
snapshot >"$work/before.txt"

echo "windows_installer_test: $(basename "$installer") under $(wine --version) ($arch)"
rc=0
wine "$installer" /S /VIRTUAL=yes >"$work/refused.log" 2>&1 || rc=$?
wineserver -w
if ((rc != 0)) && [[ ! -e $programFiles && ! -e $twain ]]; then
  pass "/VIRTUAL=yes is refused (exit $rc) and installs nothing"
else
  fail "/VIRTUAL=yes: exit $rc, $(ls -d "$programFiles" "$twain" 2>/dev/null | tr '\n' ' ')"
fi
wine "$installer" /S >"$work/install.log" 2>&1 || true
wineserver -w
for file in "$twain/Dunmere.ds" "$twain/Ostrel.dll" "$programFiles/quenscan.exe" \
  "$programFiles/uninstall.exe" "$programFiles/README.md" "$programFiles/LICENSE.txt"; do
  [[ -f $file ]] && pass "installed ${file#"$c/"}" || fail "not installed: ${file#"$c/"}"
done
ini=$(find "$c/windows" -maxdepth 1 -iname ostrel.ini)
if [[ -n $ini ]] && tr -d '\r' <"$ini" | grep -qx 'Driver00=Ostrel.dll'; then
  pass "the settings file lists the driver: $(tr -d '\r' <"$ini" | tr '\n' ' ')"
else
  fail "no driver list in windows\\Ostrel.INI"
fi
wine reg query "$key" "${regView[@]}" >"$work/reg.log" 2>&1 || true
if grep -q "DisplayVersion.*$version" "$work/reg.log" && grep -q "UninstallString" "$work/reg.log"; then
  pass "installed programs list: $(grep DisplayName "$work/reg.log" | sed 's/.*REG_SZ *//' | tr -d '\r'), $version"
else
  fail "no entry in the installed programs: $(tr -d '\r' <"$work/reg.log")"
fi

# The one version of the project is in both modules' version resources and the installer's.
for file in "$twain/Dunmere.ds" "$twain/Ostrel.dll" "$installer"; do
  if strings -el "$file" | grep -qx "$version\(\.0\)\?"; then
    pass "$(basename "$file") carries version $version"
  else
    fail "$(basename "$file") carries no version $version"
  fi
done

tool="$programFiles/quenscan.exe"
winOut() { echo "Z:${work//\//\\}\\$1"; }
# expect NAME RC -- quenscan.exe arguments
expect() {
  local name=$1 wanted=$2
  shift 3
  local rc=0
  timeout 300 wine "$tool" "$@" </dev/null >"$work/$name.log" 2>&1 || rc=$?
  if [[ $rc == "$wanted" ]]; then pass "$name (exit $rc)"; else
    fail "$name: exit $rc, expected $wanted"
    sed 's/^/       /' "$work/$name.log" >&2
  fi
}
winManager="Z:${manager//\//\\}"
got=$(wine "$tool" --version 2>/dev/null | tr -d '\r')
[[ $got == "quenscan $version" ]] && pass "quenscan.exe --version: $got" || fail "quenscan.exe --version: $got"

# The product alone: the virtual scanner is left out, and asked for, it is named as missing.
[[ ! -e $twain/OstrelVirtual.dll ]] && pass "/S alone installs no virtual scanner" ||
  fail "/S alone installed ${twain#"$c/"}/OstrelVirtual.dll"
rc=0
timeout 300 wine "$tool" --virtual "QuenScan M3" -o "$(winOut missing.bmp)" </dev/null \
  >"$work/missing.log" 2>&1 || rc=$?
if ((rc != 0 && rc < 128)) && tr -d '\r' <"$work/missing.log" |
  grep -q 'virtual scanner was asked for.*OstrelVirtual.dll cannot be loaded' &&
  [[ ! -e $work/missing.bmp ]]; then
  pass "without the virtual scanner, quenscan.exe names the missing module (exit $rc)"
else
  fail "quenscan.exe --virtual without the module: exit $rc"
  sed 's/^/       /' "$work/missing.log" >&2
fi
# /VIRTUAL=1 over the install adds the virtual scanner beside the installed I/O library.
wine "$installer" /S /VIRTUAL=1 >"$work/install-virtual.log" 2>&1 || true
wineserver -w
[[ -f $twain/OstrelVirtual.dll ]] && pass "/S /VIRTUAL=1 installed ${twain#"$c/"}/OstrelVirtual.dll" ||
  fail "/S /VIRTUAL=1 installed no ${twain#"$c/"}/OstrelVirtual.dll"
card=(--virtual "QuenScan M3" --frame 0 0 3.5 2.2)
expect calibrate 0 -- --virtual "QuenScan M3" --calibrate
expect manager-scan 0 -- "${card[@]}" --source-manager "$winManager" -o "$(winOut card-manager.bmp)"
expect manager-memory 0 -- "${card[@]}" --source-manager "$winManager" --transfer memory \
  -o "$(winOut card-memory.bmp)"
expect manager-no-such-source 6 -- --virtual "QuenScan M3" --source-manager "$winManager" \
  --source-name "No such scanner" -o "$(winOut none.bmp)"
expect direct-scan 0 -- "${card[@]}" -o "$(winOut card-direct.bmp)"
if [[ $(head -c 2 "$work/card-manager.bmp" 2>/dev/null) == BM ]] &&
  cmp -s "$work/card-manager.bmp" "$work/card-memory.bmp" &&
  cmp -s "$work/card-manager.bmp" "$work/card-direct.bmp"; then
  pass "the pages through the manager (native, memory) and the direct load are one ($(stat -c %s "$work/card-manager.bmp") bytes)"
else
  fail "the pages differ or are missing"
fi
[[ ! -e $work/none.bmp ]] && pass "the refused scan left no file" || fail "the refused scan left a file"

wine "$programFiles/uninstall.exe" /S >"$work/uninstall.log" 2>&1 || true
wineserver -w
# uninstall.exe hands over to a copy of itself and returns at once; the copy removes the
# program folder last.
for _ in $(seq 150); do
  [[ -e $programFiles ]] || break
  sleep 0.2
done
wineserver -w
# The uninstaller runs from a copy in the temporary folder that Windows deletes at the next
# restart (a delayed deletion): restart the prefix as Windows would.
wine wineboot --restart >"$work/restart.log" 2>&1 || true
wineserver -w
snapshot >"$work/after.txt"
leftFiles=$(comm -13 "$work/before.txt" "$work/after.txt")
[[ -z $leftFiles ]] && pass "uninstall leaves no file of ours" || fail "left after uninstall: $leftFiles"
if wine reg query "$key" "${regView[@]}" >/dev/null 2>&1; then fail "the uninstall key is still there"; fi
names='quen driver\|quendriver\|quenscan\|dunmere\|ostrel'
ours=$(grep -il "$names" "$WINEPREFIX"/system.reg "$WINEPREFIX"/user.reg \
  "$WINEPREFIX"/userdef.reg 2>/dev/null || true)
if [[ -z $ours ]]; then pass "no registry key or value names the product"; else
  fail "the registry still names the product: $(grep -i "$names" $ours | head -5)"
fi

if ((failures)); then
  echo "windows_installer_test: $failures failed" >&2
  exit 1
fi
echo "windows_installer_test: all passed in $((SECONDS - start)) s"
