#!/usr/bin/env bash
# A real SANE frontend on the backend: Debian's scanimage (package sane-utils, fetched with
# apt-get download and unpacked into the build folder, never installed, so none of Debian's
# backends comes along) loads libsane-dunmere.so.1 through a private libsane.so.1 link and
# scans the virtual scanner. Checked: the device list, the options (-A), scanimage's own
# backend test (-T), calibration from the frontend, every mode and resolution with its page
# compared byte for byte with the page quenscan gets through the TWAIN data source for the same
# settings, presets the backend constrains, batches of three sheets and of none, and Ctrl-C in
# the middle of a page, as fast as the virtual scanner goes and at the line rate of a real one,
# and in the middle of a batch's second page.
#
# Usage: scanimage_frontend_test.sh [BUILD_DIR]   (default build/linux)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$(cd "${1:-build/linux}" && pwd)
bin=$build/bin
work=$build/sane-frontend
started=$(date +%s%N)

fail() {
  echo "scanimage_frontend_test: FAIL: $*" >&2
  exit 1
}
for file in libsane-dunmere.so.1 libOstrel.so Dunmere.ds quenscan libsane_frontend_helpers.so \
  sane_frontend_page_compare; do
  [ -e "$bin/$file" ] || fail "$bin/$file is missing: build the linux configuration first"
done

scanimage=$work/sane-utils/usr/bin/scanimage
if [ ! -x "$scanimage" ]; then
  mkdir -p "$work"
  rm -rf "$work/sane-utils" "$work"/sane-utils_*.deb
  download() { (cd "$work" && apt-get download sane-utils >"$work/download.log" 2>&1); }
  # A machine whose package lists were never fetched knows no sane-utils yet.
  if ! download && [ "$(id -u)" -eq 0 ]; then
    apt-get update -qq >/dev/null 2>&1 || true
    download || true
  fi
  ls "$work"/sane-utils_*.deb >/dev/null 2>&1 ||
    fail "apt-get download sane-utils failed: $(tail -1 "$work/download.log")"
  dpkg -x "$work"/sane-utils_*.deb "$work/sane-utils"
  [ -x "$scanimage" ] || fail "the sane-utils package holds no usr/bin/scanimage"
fi

run=$work/run
rm -rf "$run"
mkdir -p "$run/lib" "$run/conf" "$run/c" "$run/xdg" "$run/out"
chmod 700 "$run/xdg"
ln -s "$bin/libsane-dunmere.so.1" "$run/lib/libsane.so.1"
printf 'io-library %s\nmodel QuenScan M3\n' "$bin/libOstrel.so" >"$run/conf/dunmere.conf"
export SANE_CONFIG_DIR=$run/conf QUEN_SYSTEM_ROOT=$run/c XDG_RUNTIME_DIR=$run/xdg
export QUEN_VIRTUAL_SCANNER="QuenScan M3" QUEN_MESSAGEBOX_ANSWER=cancel
unset SANE_DEBUG_DUNMERE QUEN_VIRTUAL_REALTIME QUEN_VIRTUAL_SHEET QUEN_VIRTUAL_CONFIG DISPLAY \
  WAYLAND_DISPLAY

# scanimage with the backend as its libsane and the stand-in for libsane's helper symbols.
si() {
  LD_LIBRARY_PATH=$run/lib LD_PRELOAD=$bin/libsane_frontend_helpers.so "$scanimage" "$@"
}
quenscan() { "$bin/quenscan" --virtual "QuenScan M3" "$@" </dev/null; }
same_page() { # SANE.pnm TWAIN.bmp WHAT
  "$bin/sane_frontend_page_compare" "$1" "$2" || fail "$3: scanimage's page is not quenscan's"
}
out=$run/out

LD_LIBRARY_PATH=$run/lib ldd "$scanimage" | grep -q "libsane.so.1 => $run/lib/libsane.so.1" ||
  fail "scanimage does not load the backend through the private link"

# The device list.
QUEN_VIRTUAL_SHEET=none si -L >"$out/list.txt"
grep -q "device \`quenscan-m3' is a Orrin Inc Pemrose M3 sheetfed scanner" "$out/list.txt" ||
  fail "-L: $(cat "$out/list.txt")"

# Calibration from a frontend that shows no backend options: another sheet says what to do; the
# card followed by a sheet calibrates and scans the sheet.
status=0
QUEN_VIRTUAL_SHEET=sample-card SANE_DEBUG_DUNMERE=1 si --format=pnm -o "$out/x.pnm" \
  2>"$out/err.txt" || status=$?
[ "$status" -eq 7 ] || fail "a scan of another sheet before calibration ended with $status, not 7"
grep -q "Document feeder out of documents" "$out/err.txt" || fail "no status: $(cat "$out/err.txt")"
grep -q "insert the calibration card" "$out/err.txt" || fail "no hint: $(cat "$out/err.txt")"
[ ! -s "$out/x.pnm" ] || fail "a page was written by a scan that did not start"
QUEN_VIRTUAL_SHEET=calibration-card,sample-card SANE_DEBUG_DUNMERE=3 si --format=pnm \
  -o "$out/x.pnm" 2>"$out/err.txt" || fail "the card then a sheet: $(cat "$out/err.txt")"
grep -q "calibrated with the calibration card" "$out/err.txt" ||
  fail "the calibration is not in the debug output: $(cat "$out/err.txt")"
# The button, on a scanner of its own.
QUEN_SYSTEM_ROOT=$run/c-button QUEN_VIRTUAL_SHEET=calibration-card si --calibrate -n \
  2>"$out/err.txt" || fail "--calibrate with the card: $(cat "$out/err.txt")"
QUEN_SYSTEM_ROOT=$run/c-button QUEN_VIRTUAL_SHEET=none si -A 2>/dev/null |
  grep -q -- "--needs-calibration.*\[no\]" || fail "--calibrate did not calibrate"

# Every option as scanimage shows it; an option with broken capabilities would be dropped.
QUEN_VIRTUAL_SHEET=none si -A >"$out/options.txt" 2>"$out/err.txt"
! grep -q "invalid option caps" "$out/err.txt" || fail "-A: $(cat "$out/err.txt")"
for option in --mode --resolution --source -l -t -x -y --brightness --contrast --calibrate \
  --needs-calibration; do
  grep -qE -- "^ +$option( |\\[|=|\$)" "$out/options.txt" || fail "-A lists no $option"
done
grep -q -- "--needs-calibration.*\[no\]" "$out/options.txt" || fail "-A: still needs calibration"

# scanimage's own backend test.
QUEN_VIRTUAL_SHEET=sample-card si -T >"$out/test.txt" 2>&1 || fail "-T: $(tail -3 "$out/test.txt")"
passed=$(grep -c 'PASS' "$out/test.txt" || true)
! grep -q 'FAIL' "$out/test.txt" || fail "-T: $(grep FAIL "$out/test.txt")"
[ "$passed" -ge 25 ] || fail "-T passed $passed checks"

# Pages: each mode and resolution on an area, the full area, brightness, and a preset.
export QUEN_VIRTUAL_SHEET=sample-card
area=(-l 10 -t 20 -x 50 -y 30)
pages=0
compare() { # WHAT "SCANIMAGE ARGS" "QUENSCAN ARGS"
  local what=$1
  read -r -a sargs <<<"$2"
  read -r -a qargs <<<"$3"
  rm -f "$out/s.pnm" "$out/q.bmp"
  si "${sargs[@]}" --format=pnm -o "$out/s.pnm" 2>"$out/err.txt" ||
    fail "$what: scanimage: $(cat "$out/err.txt")"
  quenscan "${qargs[@]}" -o "$out/q.bmp" >/dev/null 2>&1 || fail "$what: quenscan failed"
  same_page "$out/s.pnm" "$out/q.bmp" "$what"
  pages=$((pages + 1))
}
for mode in Color Gray Lineart; do
  for resolution in 50 100 150 200 300 400 600; do
    compare "$mode $resolution dpi" "--mode $mode --resolution $resolution ${area[*]}" \
      "--mode ${mode,,} --resolution $resolution ${area[*]}"
  done
done
for resolution in 150 300 600; do
  compare "full area at $resolution dpi" "--resolution $resolution" "--resolution $resolution"
done
for brightness in -1000 -500 500 1000; do
  for mode in Gray Lineart; do
    compare "$mode brightness $brightness" "--mode $mode --brightness $brightness ${area[*]}" \
      "--mode ${mode,,} --brightness $brightness ${area[*]}"
  done
done
# Presets the backend constrains to what it has: 250 dpi, the colour mode in lower case, an A4
# width: the nearest resolution, the full width.
compare "preset" "--resolution 250 --mode color -x 210" "--resolution 300 --mode color"
grep -q "rounded value of resolution from 250 to 300" "$out/err.txt" || fail "preset: $(cat "$out/err.txt")"
grep -q "rounded value of br-x from 210 to 105.664" "$out/err.txt" || fail "preset: $(cat "$out/err.txt")"

# Batches: three sheets give the three pages quenscan's batch gives; none ends at once.
QUEN_VIRTUAL_SHEET=sample-card,chart,sample-card si --batch="$out/batch%d.pnm" --format=pnm \
  >"$out/batch.txt" 2>&1 || fail "batch of three: $(tail -2 "$out/batch.txt")"
grep -q "Batch terminated, 3 pages scanned" "$out/batch.txt" || fail "batch: $(tail -2 "$out/batch.txt")"
quenscan --sheet sample-card,chart,sample-card --batch="$out/twain%d.bmp" >/dev/null 2>&1 ||
  fail "quenscan's batch failed"
for page in 1 2 3; do same_page "$out/batch$page.pnm" "$out/twain$page.bmp" "batch page $page"; done
[ ! -e "$out/batch4.pnm" ] || fail "a fourth page from three sheets"
status=0
QUEN_VIRTUAL_SHEET=none si --batch="$out/empty%d.pnm" --format=pnm >"$out/batch.txt" 2>&1 || status=$?
grep -q "Batch terminated, 0 pages scanned" "$out/batch.txt" || fail "empty batch: $(cat "$out/batch.txt")"
[ "$status" -eq 7 ] || fail "an empty batch ended with $status"
[ ! -s "$out/empty1.pnm" ] || fail "a page from an empty feeder"

# Ctrl-C in the middle of a page: the page is cancelled within a second, scanimage ends once the
# sheet is out, leaves no file, and the next scan gives the page a scan without the interruption
# gives.
# The frame's page, streamed as it is read: a cropped card is finished whole before its first row.
long=(--resolution 600 --mode Color -y 254 --format=pnm --sheet-end=no --swcrop=no --swdeskew=no)
si "${long[@]}" -o "$out/clean.pnm" 2>/dev/null || fail "the reference page failed"
# Ctrl-C to the scanimage of PID, then its end: sets status (its exit), cancelMs (until it said
# the operation was cancelled) and endMs (until it ended), in milliseconds from the signal.
ctrlC() {
  local pid=$1 t0 t1 tc=
  t0=$(date +%s%N)
  kill -INT "$pid"
  while kill -0 "$pid" 2>/dev/null; do
    grep -q "Operation was cancelled" "$out/err.txt" && { tc=$(date +%s%N); break; }
    sleep 0.005
  done
  status=0
  wait "$pid" || status=$?
  t1=$(date +%s%N)
  tc=${tc:-$t1}
  cancelMs=$(((tc - t0) / 1000000)) endMs=$(((t1 - t0) / 1000000))
}
interrupt() { # real-time (0 or 1)
  local file=$out/cut.pnm pid size=0
  rm -f "$file"
  # Started directly (not through a shell function), so that the signal reaches scanimage.
  QUEN_VIRTUAL_REALTIME=$1 LD_LIBRARY_PATH=$run/lib LD_PRELOAD=$bin/libsane_frontend_helpers.so \
    "$scanimage" "${long[@]}" -o "$file" 2>"$out/err.txt" &
  pid=$!
  # Mid-page: a few hundred rows are written.
  for _ in $(seq 2000); do
    size=$(stat -c %s "$file" 2>/dev/null || echo 0)
    [ "$size" -gt 3000000 ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.005
  done
  [ "$size" -gt 3000000 ] && [ "$size" -lt "$(stat -c %s "$out/clean.pnm")" ] ||
    fail "real time $1: the page was not in its middle ($size bytes written)"
  # The page is cancelled at once; closing then ejects the sheet, which takes the feed's time.
  ctrlC "$pid"
  echo "scanimage_frontend_test: Ctrl-C at $size bytes (real time $1): page cancelled after" \
    "$cancelMs ms, scanimage ended after $endMs ms (the sheet ejected)"
  [ "$cancelMs" -lt 1000 ] || fail "real time $1: the page took $cancelMs ms to be cancelled"
  [ "$endMs" -lt 5000 ] || fail "real time $1: scanimage took $endMs ms to end"
  [ "$status" -ne 0 ] || fail "real time $1: an interrupted scan ended with success"
  grep -q "sane_read: Operation was cancelled" "$out/err.txt" ||
    fail "real time $1: not cancelled: $(cat "$out/err.txt")"
  [ ! -e "$file" ] || fail "real time $1: the interrupted page's file is left"
  si "${long[@]}" -o "$out/next.pnm" 2>/dev/null || fail "real time $1: the next scan failed"
  cmp -s "$out/next.pnm" "$out/clean.pnm" || fail "real time $1: the next page is not a clean one"
}
interrupt 0
interrupt 1

# Ctrl-C while a cropped card (the default) is still being read whole inside sane_start: the
# start ends cancelled within a second, and the next scan works.
cropped=(--resolution 600 --mode Color --format=pnm)
si "${cropped[@]}" -o "$out/cropped-clean.pnm" 2>/dev/null || fail "the cropped reference page failed"
QUEN_VIRTUAL_REALTIME=1 LD_LIBRARY_PATH=$run/lib LD_PRELOAD=$bin/libsane_frontend_helpers.so \
  "$scanimage" "${cropped[@]}" -o "$out/cut-cropped.pnm" 2>"$out/err.txt" &
pid=$!
sleep 0.5
ctrlC "$pid"
echo "scanimage_frontend_test: Ctrl-C during a cropped card's start: cancelled after $cancelMs ms"
[ "$status" -ne 0 ] || fail "cropped: an interrupted scan ended with success"
grep -q "Operation was cancelled" "$out/err.txt" || fail "cropped: not cancelled: $(cat "$out/err.txt")"
[ "$cancelMs" -lt 1000 ] || fail "cropped: the start took $cancelMs ms to be cancelled"
[ ! -s "$out/cut-cropped.pnm" ] || fail "cropped: the interrupted page's file is left"
si "${cropped[@]}" -o "$out/cropped-next.pnm" 2>/dev/null || fail "cropped: the next scan failed"
cmp -s "$out/cropped-next.pnm" "$out/cropped-clean.pnm" || fail "cropped: the next page is not a clean one"

# Ctrl-C in the middle of a batch's second page: scanimage ends within seconds with the first
# page whole (the page an uninterrupted batch gives first), the second page's part file removed
# by scanimage once our backend answers the read CANCELLED, no later page, and the next batch
# works. At the real line rate, so that the second page is caught in its middle.
paged=(--format=pnm --resolution 150 --mode Color -y 50 --sheet-end=no --swcrop=no --swdeskew=no)
sheets=sample-card,sample-card,chart
QUEN_VIRTUAL_SHEET=$sheets si --batch="$out/clean%d.pnm" "${paged[@]}" >/dev/null 2>&1 ||
  fail "the reference batch failed"
pageSize=$(stat -c %s "$out/clean2.pnm")
rm -f "$out"/cut[0-9].pnm*
QUEN_VIRTUAL_SHEET=$sheets QUEN_VIRTUAL_REALTIME=1 LD_LIBRARY_PATH=$run/lib \
  LD_PRELOAD=$bin/libsane_frontend_helpers.so "$scanimage" --batch="$out/cut%d.pnm" "${paged[@]}" \
  >"$out/err.txt" 2>&1 &
pid=$!
size=0
for _ in $(seq 2000); do
  [ -e "$out/cut1.pnm" ] && size=$(stat -c %s "$out/cut2.pnm.part" 2>/dev/null || echo 0)
  [ "$size" -gt $((pageSize / 4)) ] && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.005
done
[ "$size" -gt $((pageSize / 4)) ] && [ "$size" -lt "$pageSize" ] ||
  fail "batch: the second page was not in its middle ($size of $pageSize bytes written)"
ctrlC "$pid"
echo "scanimage_frontend_test: Ctrl-C at $size bytes of a batch's second page: cancelled after" \
  "$cancelMs ms, scanimage ended after $endMs ms (the sheet ejected)"
[ "$cancelMs" -lt 1000 ] || fail "batch: the page took $cancelMs ms to be cancelled"
[ "$endMs" -lt 5000 ] || fail "batch: scanimage took $endMs ms to end"
[ "$status" -ne 0 ] || fail "batch: an interrupted batch ended with success"
# The second page's read answered SANE_STATUS_CANCELLED (2). scanimage counts the page it
# started in its closing line ("2 pages scanned") although it removes that page's file.
grep -q "sane_read: Operation was cancelled" "$out/err.txt" &&
  grep -q "Scanned page 2. (scanner status = 2)" "$out/err.txt" ||
  fail "batch: the read was not cancelled: $(cat "$out/err.txt")"
! grep -q "Scanning page 3" "$out/err.txt" || fail "batch: a third page was started"
cmp -s "$out/cut1.pnm" "$out/clean1.pnm" || fail "batch: the first page is not an uninterrupted one"
for file in "$out/cut2.pnm" "$out/cut2.pnm.part" "$out/cut3.pnm" "$out/cut3.pnm.part"; do
  [ ! -e "$file" ] || fail "batch: $(basename "$file") is left"
done
QUEN_VIRTUAL_SHEET=$sheets si --batch="$out/next%d.pnm" "${paged[@]}" >/dev/null 2>&1 ||
  fail "batch: the next batch failed"
for page in 1 2 3; do
  cmp -s "$out/next$page.pnm" "$out/clean$page.pnm" || fail "batch: the next batch's page $page differs"
done

echo "scanimage_frontend_test: passed ($pages pages equal quenscan's, batch and Ctrl-C checks)" \
  "in $((($(date +%s%N) - started) / 1000000)) ms"
