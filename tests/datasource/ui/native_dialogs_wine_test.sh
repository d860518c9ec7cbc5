#!/usr/bin/env bash
# The Windows build's native dialogs at work under Wine on a virtual X display: with --show-ui
# the control panel must appear as a real window; Esc must cancel it (no image), Enter must
# scan through it (its progress window shows meanwhile) and write the image. Then each page of
# the panel in English, French and Japanese is kept as a screenshot in build/native-dialogs-test/
# screens (Ctrl+Tab turns the pages), with a CJK font standing in for the Chinese and Japanese
# dialog faces, and so are the calibration dialog, the paper prompt's message box and the
# progress window.
#
# Needs: wine, xvfb (xvfb-run), xdotool; xwd for the screenshots. Skips (exit 0) when one of
# the first three is missing.
# Usage: native_dialogs_wine_test.sh [WINDOWS_BIN_DIR]
set -euo pipefail

root=$(cd "$(dirname "$0")/../../.." && pwd)
work=$root/build/native-dialogs-test
inside=false
if [[ ${1:-} == --inside ]]; then
  inside=true
  shift
fi
windowsBin=${1:-$root/build/mingw64/bin}

for tool in wine xvfb-run xdotool; do
  if ! command -v "$tool" >/dev/null; then
    echo "native_dialogs_wine_test: skipped, $tool is not installed"
    exit 0
  fi
done
for file in quenscan.exe Dunmere.ds Ostrel.dll OstrelVirtual.dll; do
  if [[ ! -f $windowsBin/$file ]]; then
    echo "native_dialogs_wine_test: skipped, $windowsBin/$file is not built"
    exit 0
  fi
done

# Runs on the virtual display: prefix, installation, then the two panel runs.
if ! $inside; then
  rm -rf "$work"
  mkdir -p "$work"
  exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" --inside "$windowsBin"
fi

export WINEPREFIX=$work/prefix WINEARCH=win64 WINEDEBUG=-all
export WINEDLLOVERRIDES="sane.ds=n;winemenubuilder.exe=d;mscoree=d;mshtml=d"
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
wine wineboot --init >"$work/wineboot.log" 2>&1 || true
twain=$WINEPREFIX/drive_c/windows/twain_64
[[ -d $twain ]] || { echo "native_dialogs_wine_test: no TWAIN folder in the prefix" >&2; exit 1; }
cp "$windowsBin/Dunmere.ds" "$twain/sane.ds"
cp "$windowsBin/Ostrel.dll" "$twain/Ostrel.dll"
# The virtual scanner is a module of its own, loaded from beside the I/O library.
cp "$windowsBin/OstrelVirtual.dll" "$twain/OstrelVirtual.dll"
# The faces the Chinese and Japanese pages ask for are a CJK font (scripts/setup.sh installs
# it), copied into the prefix's font folder: Wine reads that folder at every start, whereas what
# it finds through the system's font configuration may come too late for the first window.
cjkFile=/usr/share/fonts/truetype/wqy/wqy-microhei.ttc
cjkFont="WenQuanYi Micro Hei"
if [[ -f $cjkFile ]]; then
  cp "$cjkFile" "$WINEPREFIX/drive_c/windows/Fonts/"
  {
    printf 'REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows NT\\CurrentVersion\\Fonts]\n'
    printf '"%s (TrueType)"="%s"\n' "$cjkFont" "${cjkFile##*/}"
    printf '\n[HKEY_CURRENT_USER\\Software\\Wine\\Fonts\\Replacements]\n'
    for face in "MS UI Gothic" "SimSun" "PMingLiU"; do printf '"%s"="%s"\n' "$face" "$cjkFont"; done
  } >"$work/fonts.reg"
  wine regedit /S "$(winepath -w "$work/fonts.reg")" >/dev/null 2>&1 ||
    echo "native_dialogs_wine_test: the font replacements could not be set" >&2
  wineserver -w
else
  echo "native_dialogs_wine_test: $cjkFile is missing; Chinese and Japanese show no glyphs" >&2
fi

failures=0
scanner=(--virtual "QuenScan M3")
# Calibration data first, so the scan does not stop at the calibration dialog.
wine "$windowsBin/quenscan.exe" "${scanner[@]}" --calibrate >"$work/calibrate.log" 2>&1 ||
  { echo "  FAIL calibrate" >&2; cat "$work/calibrate.log" >&2; exit 1; }
# Every process of that run gone, so the panel's run finds nothing of it still holding on.
wineserver -w

# Waits until a visible control panel exists. Polls instead of `xdotool search --sync`: a
# window that goes away while xdotool looks at it (Wine makes and drops helper windows) ends
# that search with an X error.
waitForPanel() {
  local scan=$1
  for _ in $(seq 240); do
    if xdotool search --onlyvisible --name "QuenScan M3" >/dev/null 2>&1; then return 0; fi
    kill -0 "$scan" 2>/dev/null || return 1
    sleep 0.5
  done
  return 1
}

# What is on the screen and what the run said, for a panel that did not come.
showWhatCame() {
  local scan=$1 log=$2
  if kill -0 "$scan" 2>/dev/null; then echo "       the program still runs" >&2; else
    echo "       the program has ended" >&2; fi
  echo "       visible windows:" >&2
  xdotool search --onlyvisible --name . getwindowname %@ 2>/dev/null | sed 's/^/         /' >&2 || true
  echo "       its output:" >&2
  sed 's/^/         /' "$log" >&2
}

# panel NAME KEY: opens the control panel, waits for its window, presses KEY, waits for the end.
# A first start that shows no panel is told with what it showed instead and tried once more:
# the first panel of a fresh prefix once did not appear within the bound, with nothing said.
panel() {
  local name=$1 key=$2 output="$work/$1.bmp" rc=0 scan attempt
  for attempt in 1 2; do
    wine "$windowsBin/quenscan.exe" "${scanner[@]}" --source-manager twain_32.dll --show-ui \
      -o "Z:${output//\//\\}" >"$work/$name.log" 2>&1 &
    scan=$!
    if waitForPanel "$scan"; then break; fi
    echo "  note $name: the control panel did not appear (attempt $attempt)" >&2
    showWhatCame "$scan" "$work/$name.log"
    kill "$scan" 2>/dev/null || true
    wineserver -k >/dev/null 2>&1 || true
    wineserver -w
    if [[ $attempt == 2 ]]; then
      echo "  FAIL $name: the control panel did not appear" >&2
      failures=$((failures + 1))
      return
    fi
  done
  sleep 2  # the sheet takes the keyboard once it is shown
  xdotool key "$key"
  timeout 300 tail --pid="$scan" -f /dev/null || true
  wait "$scan" || rc=$?
  case $name in
    cancel)
      if [[ ! -f $output ]]; then echo "  ok   $name (exit $rc, no image)"; else
        echo "  FAIL $name: an image was written" >&2; failures=$((failures + 1)); fi ;;
    scan)
      if [[ $rc == 0 && -s $output ]]; then echo "  ok   $name (image written)"; else
        echo "  FAIL $name: exit $rc" >&2; sed 's/^/       /' "$work/$name.log" >&2
        failures=$((failures + 1)); fi ;;
  esac
}

panel cancel Escape
panel scan Return

# screens LANGUAGE_ID NAME: the panel in that language, one picture per page.
screens() {
  local id=$1 name=$2 window scan rc=0
  printf '[MAIN]\r\nLanguage=%s\r\n' "$id" >"$WINEPREFIX/drive_c/windows/Ostrel.INI"
  wine "$windowsBin/quenscan.exe" "${scanner[@]}" --source-manager twain_32.dll --show-ui \
    -o "Z:${work//\//\\}\\screens.bmp" >"$work/screens-$name.log" 2>&1 &
  scan=$!
  if ! waitForPanel "$scan"; then
    echo "  FAIL screens $name: the control panel did not appear" >&2
    failures=$((failures + 1))
    kill "$scan" 2>/dev/null || true
    return
  fi
  sleep 2
  window=$(xdotool search --onlyvisible --name "QuenScan M3" | head -n 1)
  for page in custom-settings information language; do
    xwd -id "$window" -silent | python3 "$root/tests/datasource/ui/xwd_to_png.py" \
      "$work/screens/$name-$page.png" || echo "  screens: no picture of $name $page" >&2
    xdotool key ctrl+Tab
    sleep 1
  done
  xdotool key Escape
  timeout 120 tail --pid="$scan" -f /dev/null || true
  wait "$scan" || rc=$?
  echo "  ok   screens $name (exit $rc): $(ls "$work/screens" | grep -c "^$name-") pictures"
}

# The tool's windows (Wine names their X class after the program), one id a line.
toolWindows() { xdotool search --onlyvisible --class "quenscan.exe" 2>/dev/null | sort || true; }

# dialogScreen NAME WHAT [QUENSCAN ARGUMENTS...]: opens the panel, does WHAT (calibrate: click
# its Calibrate button; scan: Enter), keeps a picture of the first new window that shows and
# closes everything with Esc.
dialogScreen() {
  local name=$1 what=$2 window scan rc=0 before shown=""
  shift 2
  wine "$windowsBin/quenscan.exe" "${scanner[@]}" --source-manager twain_32.dll --show-ui "$@" \
    -o "Z:${work//\//\\}\\dialog.bmp" >"$work/dialog-$name.log" 2>&1 &
  scan=$!
  if ! waitForPanel "$scan"; then
    echo "  FAIL dialog $name: the control panel did not appear" >&2
    failures=$((failures + 1))
    kill "$scan" 2>/dev/null || true
    return
  fi
  sleep 2
  window=$(xdotool search --onlyvisible --name "QuenScan M3" | head -n 1)
  before=$(toolWindows)
  case $what in
    calibrate) xdotool mousemove --window "$window" 466 422 click 1 ;;
    scan) xdotool key Return ;;
  esac
  for _ in $(seq 100); do
    shown=$(comm -13 <(echo "$before") <(toolWindows) | head -n 1)
    [[ -n $shown ]] && break
    sleep 0.1
  done
  if [[ -n $shown ]] && sleep 1 && xwd -id "$shown" -silent >"$work/dialog.xwd" 2>/dev/null &&
    python3 "$root/tests/datasource/ui/xwd_to_png.py" "$work/screens/$name.png" <"$work/dialog.xwd"; then
    echo "  ok   dialog $name: picture kept"
  else
    echo "  FAIL dialog $name: no picture" >&2
    failures=$((failures + 1))
  fi
  for _ in 1 2 3; do
    kill -0 "$scan" 2>/dev/null || break
    xdotool key Escape
    sleep 1
  done
  timeout 120 tail --pid="$scan" -f /dev/null || kill "$scan" 2>/dev/null || true
  wait "$scan" || rc=$?
}

if command -v xwd >/dev/null; then
  mkdir -p "$work/screens"
  screens 1210 english
  screens 1211 french
  screens 1217 japanese
  rm -f "$WINEPREFIX/drive_c/windows/Ostrel.INI"
  dialogScreen calibration-dialog calibrate
  dialogScreen message-box scan --sheet none
  # At the scanner's own line rate, so that the progress window stays long enough to be seen.
  QUEN_VIRTUAL_REALTIME=1 dialogScreen progress-window scan --sheet chart --resolution 100
else
  echo "native_dialogs_wine_test: no screenshots, xwd is not installed"
fi

# Every text of the panels fits its control in each language, with the fonts set above (last,
# as the prefix's first window takes Wine a long while to set up).
if [[ -f $windowsBin/dunmere_ui_text_fit_test.exe ]]; then
  start=$SECONDS
  if (cd "$windowsBin" && timeout 300 wine ./dunmere_ui_text_fit_test.exe --gtest_color=no) \
    </dev/null >"$work/text-fit.log" 2>&1; then
    echo "  ok   every text fits its control in every language ($((SECONDS - start)) s)"
  else
    echo "  FAIL text fit:" >&2
    tr -d '\r' <"$work/text-fit.log" | grep -E '^12[0-9]{2} |Failure' >&2 || tail -n 20 "$work/text-fit.log" >&2
    failures=$((failures + 1))
  fi
fi

exit $((failures > 0))
