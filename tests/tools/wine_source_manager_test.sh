#!/usr/bin/env bash
# A Windows build at work under Wine, with Wine's own TWAIN source manager (twain_32.dll). That
# manager loads sources only from C:\windows\twain_64 (C:\windows\twain_32 in a 32-bit prefix)
# and only under the names "sane.ds" and "gphoto2.ds", so the data source is installed there as
# sane.ds with the I/O library beside it. quenscan.exe then scans the virtual scanner's pages
# through the manager with each transfer mechanism, and the pages must equal byte for byte what
# the Linux build scans. The failure paths (no scanner, no such source) must end with their
# exit codes.
#
# Usage: wine_source_manager_test.sh [WINDOWS_BIN_DIR] [LINUX_BIN_DIR]
# WINEARCH=win64 (default) tests the x86-64 build (default build/mingw64/bin); WINEARCH=win32 the
# i686 build (default build/mingw32/bin) in a 32-bit prefix, with a `wine` that runs 32-bit
# programs first in PATH (scripts/test_wine32.sh sets that up).
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
arch=${WINEARCH:-win64}
case "$arch" in
  win64) defaultBin=$root/build/mingw64/bin work=$root/build/wine-test twainFolder=twain_64 ;;
  win32) defaultBin=$root/build/mingw32/bin work=$root/build/wine-test-win32 twainFolder=twain_32 ;;
  *) echo "wine_source_manager_test: WINEARCH must be win64 or win32, not '$arch'" >&2; exit 2 ;;
esac
windowsBin=${1:-$defaultBin}
linuxBin=${2:-$root/build/linux/bin}

if ! command -v wine >/dev/null; then
  echo "wine_source_manager_test: wine is not installed (scripts/setup.sh installs it)" >&2
  exit 1
fi
for file in quenscan.exe Dunmere.ds Ostrel.dll OstrelVirtual.dll; do
  [[ -f $windowsBin/$file ]] || { echo "wine_source_manager_test: $windowsBin/$file missing" >&2; exit 1; }
done

rm -rf "$work"
mkdir -p "$work/out"
export WINEPREFIX=$work/prefix WINEARCH=$arch WINEDEBUG=-all
# Our file takes the place of Wine's own sane.ds.
export WINEDLLOVERRIDES="sane.ds=n"
# No display: the host window is message-only and no dialog is shown.
unset DISPLAY WAYLAND_DISPLAY
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT

wine wineboot --init >"$work/wineboot.log" 2>&1 || true
twain=$WINEPREFIX/drive_c/windows/$twainFolder
manager=$WINEPREFIX/drive_c/windows/system32/twain_32.dll
[[ $arch == win64 ]] || manager=$WINEPREFIX/drive_c/windows/twain_32.dll
if [[ ! -f $manager || ! -d $twain ]]; then
  echo "wine_source_manager_test: the Wine prefix has no TWAIN source manager" >&2
  cat "$work/wineboot.log" >&2
  exit 1
fi
cp "$windowsBin/Dunmere.ds" "$twain/sane.ds"
cp "$windowsBin/Ostrel.dll" "$twain/Ostrel.dll"
# The virtual scanner is a module of its own, loaded from beside the I/O library.
cp "$windowsBin/OstrelVirtual.dll" "$twain/OstrelVirtual.dll"

failures=0
pass() { echo "  ok   $1"; }
fail() { echo "  FAIL $1" >&2; failures=$((failures + 1)); }

# expect NAME RC -- quenscan.exe arguments
expect() {
  local name=$1 wanted=$2
  shift 3
  local rc=0
  timeout 300 wine "$windowsBin/quenscan.exe" "$@" </dev/null >"$work/$name.log" 2>&1 || rc=$?
  if [[ $rc == "$wanted" ]]; then
    pass "$name (exit $rc)"
  else
    fail "$name: exit $rc, expected $wanted"
    sed 's/^/       /' "$work/$name.log" >&2
  fi
}

same() {
  if cmp -s "$1" "$2"; then pass "$3"; else fail "$3: $1 and $2 differ"; fi
}

winOut() { echo "Z:${work//\//\\}\\out\\$1"; }

card=(--virtual "QuenScan M3" --frame 0 0 3.5 2.2)
chart=(--virtual "QuenScan M3" --sheet chart)
# The pages compared with the Linux build: each sheet in colour, gray and line art.
pages=(card card-gray card-lineart chart-color chart-gray chart-lineart)
pageArgs() {
  case $1 in
    card) args=("${card[@]}") ;;
    card-gray) args=("${card[@]}" --mode gray) ;;
    card-lineart) args=("${card[@]}" --mode lineart) ;;
    chart-color) args=("${chart[@]}" --resolution 150) ;;
    chart-gray) args=("${chart[@]}" --mode gray --resolution 150) ;;
    chart-lineart) args=("${chart[@]}" --mode lineart --resolution 600 --frame 0 0 2 1) ;;
  esac
}
echo "wine_source_manager_test: $(wine --version) in $WINEPREFIX"

expect calibrate 0 -- --virtual "QuenScan M3" --calibrate
for transfer in native file memory; do
  expect "card-$transfer" 0 -- "${card[@]}" --source-manager twain_32.dll --transfer "$transfer" \
    -o "$(winOut "card-$transfer.bmp")"
done
cp "$work/out/card-native.bmp" "$work/out/card.bmp"
same "$work/out/card-native.bmp" "$work/out/card-file.bmp" "file transfer equals native"
same "$work/out/card-native.bmp" "$work/out/card-memory.bmp" "memory transfer equals native"
# The other pages, through each transfer mechanism in turn.
transfers=(native file memory)
for i in 1 2 3 4 5; do
  pageArgs "${pages[i]}"
  expect "${pages[i]}" 0 -- "${args[@]}" --source-manager twain_32.dll \
    --transfer "${transfers[i % 3]}" -o "$(winOut "${pages[i]}.bmp")"
done
# The source loaded by the tool itself: its notice comes through the window queue.
expect card-direct 0 -- "${card[@]}" -o "$(winOut card-direct.bmp)"
same "$work/out/card-native.bmp" "$work/out/card-direct.bmp" "direct load equals the manager's"

# Without the virtual scanner only Wine's own still-image service and device interfaces
# answer, and they know no scanner.
expect list 0 -- --list
if grep -qi "no scanner" "$work/list.log"; then
  pass "without a scanner nothing is listed"
else
  fail "--list without a scanner: $(tr -d '\r' <"$work/list.log")"
fi
expect no-scanner 3 -- --source-manager twain_32.dll -o "$(winOut none.bmp)"
expect no-scanner-direct 3 -- -o "$(winOut none.bmp)"
expect no-such-source 6 -- --virtual "QuenScan M3" --source-manager twain_32.dll \
  --source-name "No such scanner" -o "$(winOut none.bmp)"
[[ ! -e $work/out/none.bmp ]] && pass "failed scans leave no file" || fail "a failed scan left a file"

# The alternate controller behind its vendor driver's device interface: listed under the
# interface path, which -d takes (the virtual one named by the environment, since --virtual
# chooses no device), and the page is the one --virtual scans; a path that is not there is
# refused rather than another device taken.
z8Firmware=$WINEPREFIX/drive_c/windows/twain_32/zt_z8
mkdir -p "$z8Firmware"
head -c 1024 /dev/zero | tr '\0' 'Z' >"$z8Firmware/orrin.usb"
z8Page=(--sheet chart --resolution 150 --frame 0 0 3.5 2.2)
expect z8-list 0 -- --virtual "ZT Z8" --list
z8Path=$(tr -d '\r' <"$work/z8-list.log" | sed -n "s/^device \`ZT Z8' is .* (\(.*\))\$/\1/p" | head -1)
if [[ $z8Path == '\\?\usb#'* ]]; then
  pass "the ZT Z8 is listed under its interface path"
else
  fail "the ZT Z8 is not listed under an interface path: $(tr -d '\r' <"$work/z8-list.log")"
fi
expect z8-calibrate 0 -- --virtual "ZT Z8" --calibrate
expect z8-virtual 0 -- --virtual "ZT Z8" "${z8Page[@]}" -o "$(winOut z8-virtual.bmp)"
z8() { QUEN_VIRTUAL_SCANNER="ZT Z8" expect "$@"; }
z8 z8-named 0 -- -d "ZT Z8@$z8Path" "${z8Page[@]}" -o "$(winOut z8-named.bmp)"
same "$work/out/z8-virtual.bmp" "$work/out/z8-named.bmp" "the named ZT Z8 scanned the page"
z8 z8-not-there 3 -- -d "ZT Z8@${z8Path/zt0001/zt0002}" "${z8Page[@]}" \
  -o "$(winOut z8-none.bmp)"
[[ ! -e $work/out/z8-none.bmp ]] && pass "the ZT Z8 not there left no file" ||
  fail "the ZT Z8 not there left a file"

# The same pages from the Linux build: the virtual scanner is deterministic and every build
# rounds floating point alike (in SSE registers, also on i686), so all must deliver the same bytes.
if [[ -x $linuxBin/quenscan ]]; then
  linuxRoot=$work/linux-root
  linux() { "$linuxBin/quenscan" --system-root "$linuxRoot" "$@" </dev/null >/dev/null 2>&1; }
  linux --virtual "QuenScan M3" --calibrate
  for page in "${pages[@]}"; do
    pageArgs "$page"
    linux "${args[@]}" -o "$work/out/linux-$page.bmp" || true
    same "$work/out/$page.bmp" "$work/out/linux-$page.bmp" "$page equals the Linux build's"
  done
else
  echo "  (no Linux build at $linuxBin: cross-build comparison skipped)"
fi

# The same pages through Ostrel.dll's Windows still-image backend: a COM still-image service
# over the virtual scanner's register controller (quen_sti_double.dll, a test build) takes the
# place of Wine's sti.dll for a copy of the tool, so no virtual scanner is enabled in the
# process and the device is reached only through IStillImageW and IStiDevice.
if [[ -f $windowsBin/quen_sti_double.dll ]]; then
  double=$work/sti-double
  mkdir -p "$double"
  cp "$windowsBin/quenscan.exe" "$windowsBin/Dunmere.ds" "$windowsBin/Ostrel.dll" "$double/"
  cp "$windowsBin/quen_sti_double.dll" "$double/sti.dll"
  # throughSti NAME SHEET -- quenscan.exe arguments
  throughSti() {
    local name=$1 sheet=$2
    shift 3
    local rc=0
    WINEDLLOVERRIDES="sti=n;$WINEDLLOVERRIDES" QUEN_STI_DOUBLE_SHEET=$sheet \
      timeout 300 wine "$double/quenscan.exe" "$@" </dev/null >"$work/$name.log" 2>&1 || rc=$?
    if [[ $rc == 0 ]]; then pass "$name through the still-image backend"; else
      fail "$name through the still-image backend: exit $rc"
      sed 's/^/       /' "$work/$name.log" >&2
    fi
  }
  throughSti sti-list none -- --list
  if grep -q "sheet-fed scanner" "$work/sti-list.log"; then
    pass "the still-image backend lists the service's scanner"
  else
    fail "the still-image backend listed nothing: $(tr -d '\r' <"$work/sti-list.log")"
  fi
  throughSti sti-calibrate calibration-card -- --calibrate
  throughSti sti-chart-gray chart -- --sheet chart --mode gray --resolution 150 \
    -o "$(winOut sti-chart-gray.bmp)"
  throughSti sti-chart-lineart chart -- --sheet chart --mode lineart --resolution 600 \
    --frame 0 0 2 1 -o "$(winOut sti-chart-lineart.bmp)"
  reference=$work/out/linux-chart-gray.bmp
  [[ -f $reference ]] || reference=$work/out/chart-gray.bmp
  same "$work/out/sti-chart-gray.bmp" "$reference" "gray chart through the still-image backend equals $(basename "$reference")"
  reference=$work/out/linux-chart-lineart.bmp
  [[ -f $reference ]] || reference=$work/out/chart-lineart.bmp
  same "$work/out/sti-chart-lineart.bmp" "$reference" \
    "line-art chart through the still-image backend equals $(basename "$reference")"

  # What the user is told on a real system, with the double scripted through its environment.
  # stiCase NAME EXIT TEXT [VAR=VALUE...] -- quenscan.exe arguments: the run must end with EXIT,
  # show TEXT (unless empty; the data source's message boxes are logged to the output) and never
  # read as a scanner switched off.
  stiCase() {
    local name=$1 wanted=$2 text=$3
    shift 3
    local vars=()
    while [[ $1 != -- ]]; do vars+=("$1"); shift; done
    shift
    local rc=0
    env "${vars[@]}" WINEDLLOVERRIDES="sti=n;$WINEDLLOVERRIDES" QUEN_MESSAGEBOX_LOG="dunmere: " \
      timeout 300 wine "$double/quenscan.exe" "$@" </dev/null >"$work/$name.log" 2>&1 || rc=$?
    local said
    said=$(tr -d '\r' <"$work/$name.log")
    if [[ $rc != "$wanted" ]]; then
      fail "$name: exit $rc, expected $wanted"
      sed 's/^/       /' "$work/$name.log" >&2
    elif [[ -n $text && $said != *"$text"* ]]; then
      fail "$name: \"$text\" not told"
      sed 's/^/       /' "$work/$name.log" >&2
    elif [[ $said == *"switched on"* || $said == *"not powered on"* ]]; then
      fail "$name: told as a scanner switched off"
      sed 's/^/       /' "$work/$name.log" >&2
    else
      pass "$name (exit $rc)"
    fi
  }
  first='{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\0001'
  second='{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\0002'
  gray=(--sheet chart --mode gray --resolution 150)
  scanner="the scanner Orrin Inc Pemrose M3"
  # Refused by the service, or had by another program: at the tool's own check, and (granted
  # there, refused at the data source's open) through TWAIN's denied and busy conditions.
  stiCase sti-denied 10 "no permission to use $scanner ($first)" \
    QUEN_STI_DOUBLE_CREATE=80070005 -- --calibrate
  stiCase sti-denied-source 10 "OpenDS: no permission to use $scanner ($first)" \
    QUEN_STI_DOUBLE_SHEET=chart QUEN_STI_DOUBLE_CREATE=80070005 QUEN_STI_DOUBLE_CREATE_AFTER=1 \
    -- "${gray[@]}" -o "$(winOut sti-refused.bmp)"
  stiCase sti-open-elsewhere 11 "$scanner ($first) is busy" \
    QUEN_STI_DOUBLE_CREATE=80070020 -- --calibrate
  stiCase sti-lock-times-out 11 "$scanner ($first) is busy" \
    QUEN_STI_DOUBLE_LOCKED=800705B4 -- --calibrate
  stiCase sti-device-locked 11 "$scanner ($first) is busy" \
    QUEN_STI_DOUBLE_LOCKED=80070021 -- --calibrate
  stiCase sti-busy-source 11 "OpenDS: $scanner ($first) is busy" \
    QUEN_STI_DOUBLE_SHEET=chart QUEN_STI_DOUBLE_CREATE=80070020 QUEN_STI_DOUBLE_CREATE_AFTER=1 \
    -- "${gray[@]}" -o "$(winOut sti-refused.bmp)"

  # Two scanners of one model, each listed under its own name; -d takes the one named (the
  # other refuses every open, so a page means the named one was used), and a failure names it.
  stiCase sti-two-listed 0 "sheet-fed scanner ($second)" QUEN_STI_DOUBLE_DEVICES=2 -- --list
  [[ $(tr -d '\r' <"$work/sti-two-listed.log") == *"sheet-fed scanner ($first)"* ]] &&
    pass "the first scanner is listed beside it" || fail "the first scanner is not listed"
  stiCase sti-second-chosen 0 "" QUEN_STI_DOUBLE_DEVICES=2 QUEN_STI_DOUBLE_SHEET=chart \
    QUEN_STI_DOUBLE_CREATE=80070005,0 -- -d "QuenScan M3@$second" "${gray[@]}" \
    -o "$(winOut sti-second.bmp)"
  same "$work/out/sti-second.bmp" "$work/out/sti-chart-gray.bmp" "the named scanner scanned the page"
  stiCase sti-second-denied 10 "no permission to use $scanner ($second)" \
    QUEN_STI_DOUBLE_DEVICES=2 QUEN_STI_DOUBLE_CREATE=0,80070005 -- -d "$second" --calibrate

  # One transient fault in a page through the data source: a status read that comes back short
  # or late is asked again, and a first block late within its bound is waited for, each page as
  # without the fault; a failed read and a short image read end the page and say so.
  for fault in short:status:2 late:status:2:3500 late:image:0:3500; do
    name=sti-fault-${fault//:/-}
    stiCase "$name" 0 "" QUEN_STI_DOUBLE_SHEET=chart QUEN_STI_DOUBLE_FAULT=$fault \
      -- "${gray[@]}" -o "$(winOut "$name.bmp")"
    same "$work/out/$name.bmp" "$work/out/sti-chart-gray.bmp" "$fault: the page as without it"
  done
  stiCase sti-fault-status-fails 1 "a transfer to $scanner ($first) stalled" \
    QUEN_STI_DOUBLE_SHEET=chart QUEN_STI_DOUBLE_FAULT=fail:status:2 \
    -- "${gray[@]}" -o "$(winOut sti-refused.bmp)"
  stiCase sti-fault-image-short 1 "$scanner ($first) sent a short reply" \
    QUEN_STI_DOUBLE_SHEET=chart QUEN_STI_DOUBLE_FAULT=short:image:2 \
    -- "${gray[@]}" -o "$(winOut sti-refused.bmp)"
  [[ ! -e $work/out/sti-refused.bmp ]] && pass "no refused or failed page left a file" ||
    fail "a refused or failed page left a file"
else
  echo "  (no quen_sti_double.dll in $windowsBin: the still-image backend stage is skipped)"
fi

if ((failures)); then
  echo "wine_source_manager_test: $failures failed" >&2
  exit 1
fi
echo "wine_source_manager_test: all passed"
