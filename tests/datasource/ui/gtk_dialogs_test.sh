#!/usr/bin/env bash
# The Linux build's native dialogs at work on a virtual X display: with --show-ui the data
# source shows its control panel as a GTK window inside the enable call. Esc must cancel it
# (exit 5, no image); the preview must show the scanned sheet in the preview frame (a pixel of a
# screenshot); the Information page and the language buttons must show their pictures (pixels
# too); the Language page must switch to French and back; Enter must scan through it and write
# the image; the language buttons and the zoomed preview must show the module's cursors; the
# calibration dialog must have its template's size and, closed, leave the keyboard to the panel
# (Enter scans); the panel and the calibration dialog carry the module's icon. A TWAIN host going through the stand-in source manager with ShowUI must get the
# panel and then the image. At GDK_SCALE=2 the panel must be twice the size with its rulers
# drawn in device pixels (ticks one device pixel wide, not enlarged), and at either scale the
# Highlight knob must stay clear of its value label.
#
# Needs: xvfb (xvfb-run), xdotool, xwd (x11-apps). Skips (exit 0) when one is missing; the icon
# checks also need xprop (x11-utils), the cursor checks python3 and libXfixes.
# Usage: gtk_dialogs_test.sh [LINUX_BIN_DIR]
set -euo pipefail

root=$(cd "$(dirname "$0")/../../.." && pwd)
work=$root/build/gtk-dialogs-test
inside=false
if [[ ${1:-} == --inside ]]; then
  inside=true
  shift
fi
bin=${1:-$root/build/linux/bin}

for tool in xvfb-run xdotool xwd; do
  if ! command -v "$tool" >/dev/null; then
    echo "gtk_dialogs_test: skipped, $tool is not installed"
    exit 0
  fi
done
for file in quenscan Dunmere.ds libOstrel.so libOstrelVirtual.so; do
  if [[ ! -f $bin/$file ]]; then
    echo "gtk_dialogs_test: skipped, $bin/$file is not built"
    exit 0
  fi
done

# The programs run from a copy: the source keeps its preview picture beside its module.
if ! $inside; then
  rm -rf "$work"
  mkdir -p "$work/bin"
  cp "$bin/quenscan" "$bin/Dunmere.ds" "$bin/libOstrel.so" "$bin/libOstrelVirtual.so" "$work/bin/"
  # The TWAIN host and the stand-in manager, when the tests are built.
  cp "$bin"/dunmere_show_ui_host "$bin"/libtwaindsm.so* "$work/bin/" 2>/dev/null || true
  exec xvfb-run -a -s "-screen 0 2048x1536x24" "$0" --inside "$work/bin"
fi

source "$root/tests/datasource/ui/x_session.sh"
quen_private_x_session "$work"
# For sanitizer builds: the font cache GTK opens lives as long as the process.
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$root/tests/datasource/ui/gtk_leaks.supp"

failures=0
pass() { echo "  ok   $1"; }
fail() {
  echo "  FAIL $1" >&2
  failures=$((failures + 1))
}

scanner=(--virtual "QuenScan M3")
# Calibration data first, so that the scans do not stop at the calibration dialog.
DISPLAY= "$bin/quenscan" "${scanner[@]}" --calibrate >"$work/calibrate.log" 2>&1 ||
  { echo "  FAIL calibrate" >&2; cat "$work/calibrate.log" >&2; exit 1; }

# The panel's window id once it shows, polling while the host runs.
panelWindow() {
  local host=$1 id
  for _ in $(seq 120); do
    id=$(xdotool search --onlyvisible --name "QuenScan M3" 2>/dev/null | head -n 1) || true
    if [[ -n $id ]]; then
      echo "$id"
      return 0
    fi
    kill -0 "$host" 2>/dev/null || return 1
    sleep 0.5
  done
  return 1
}

# Waits for the host to end (bounded) and sets rc to its exit code.
endOf() {
  rc=0
  timeout 120 tail --pid="$1" -f /dev/null || kill "$1" 2>/dev/null || true
  wait "$1" || rc=$?
}

# click WINDOW X Y: a left click at a point of the window, in its pixels.
click() {
  xdotool mousemove --window "$1" "$2" "$3" click 1
  sleep 1
}

# rowOf SHOT Y X0 X1: the colours of a row of an xwd screenshot (32 bits per pixel, as a 24-bit
# screen stores them) from X0 to X1, one "r g b" (decimal) per line.
rowOf() {
  local header bitsPerPixel bytesPerLine colours order offset
  # (read meets the end of its input without a newline: not a failure here)
  read -r -a header < <(od -An -tu1 -N100 -v "$1" | tr -s ' \n' ' ') || true
  word() { echo $(((header[$1 * 4] << 24) | (header[$1 * 4 + 1] << 16) | (header[$1 * 4 + 2] << 8) | header[$1 * 4 + 3])); }
  bitsPerPixel=$(word 11)
  bytesPerLine=$(word 12)
  colours=$(word 19)
  order=$(word 7)
  [[ $bitsPerPixel == 32 ]] || { echo "unsupported"; return; }
  offset=$(($(word 0) + colours * 12 + $2 * bytesPerLine + $3 * 4))
  od -An -tu1 -v -j "$offset" -N $((($4 - $3 + 1) * 4)) "$1" | tr -s ' \n' ' ' |
    awk -v order="$order" '{ for (i = 1; i + 3 <= NF; i += 4)
      if (order == 0) print $(i + 2), $(i + 1), $i; else print $(i + 1), $(i + 2), $(i + 3) }'
}

# pixel WINDOW X Y: the colour at a point of the window as "r g b" (decimal).
pixel() {
  local shot=$work/shot.xwd
  xwd -silent -id "$1" >"$shot"
  rowOf "$shot" "$3" "$2" "$2"
}

# Points of the panel, in pixels of its window: the layout is in dialog units at 6 x 13 pixels
# per 4 x 8 units, the pages 8, 22 units into the sheet.
x() { echo $(((8 + $1) * 6 / 4)); }
y() { echo $(((22 + $1) * 13 / 8)); }
previewButton=("$(x 143)" "$(y 256)")
previewInside=("$(x 272)" "$(y 124)")
languageTab=("$(x 150)" 14)
infoTab=("$(x 92)" 14)
calibrateButton=("$(x 303)" "$(y 238)")
zoomButton=("$(x 65)" "$(y 238)")

# The pointer's shape as "width height hotX hotY opaque-pixels"; empty where it cannot be read.
pointer() { python3 "$root/tests/datasource/ui/x_cursor.py" 2>/dev/null || true; }
# hover WINDOW X Y: the pointer moved onto a point, and a step within it so the motion is seen.
hover() {
  xdotool mousemove --window "$1" "$2" "$3"
  sleep 0.3
  xdotool mousemove --window "$1" $(($2 + 2)) $(($3 + 2))
  sleep 1
}
# The Information page's scanner picture sits at 35, 31 units: its power light, 140, 80 pixels
# into the picture, is green. A language button's face, 8 pixels inside its corner, is yellow.
scannerLight=($(($(x 35) + 140)) $(($(y 31) + 80)))
buttonFace=($(($(x 16) + 8)) $(($(y 13) + 8)))
frenchButton=("$(x 50)" "$(y 79)")
englishButton=("$(x 50)" "$(y 31)")

# The dialogs' face, where nothing is drawn.
dialogFace="212 208 200"
# knobClear WINDOW N: at N device pixels per layout pixel, the strip between the Highlight track
# bar (82, 146, 67 x 10 units), its knob at the end of the range, and its value label (153 units)
# shows the bare face: the knob stays inside its control.
knobClear() {
  local shot=$work/knob.xwd n=$2 row colour seen=0
  xwd -silent -id "$1" >"$shot"
  for ((row = $(y 146) * n; row < $(y 156) * n; ++row)); do
    while read -r colour; do
      [[ $colour == "$dialogFace" ]] || return 1
      seen=$((seen + 1))
    done < <(rowOf "$shot" "$row" $((($(x 149) + 1) * n)) $((($(x 153) - 1) * n)))
  done
  ((seen > 0))
}
# rulerTick WINDOW N: a row through the inch ticks of the horizontal ruler (2 pixels inside its
# frame at 228, 11 units, 18 pixels deep, the ticks from half way down) holds a black tick one
# device pixel wide beside its white emboss: the ruler is drawn at the display's density, where
# an enlarged drawing of layout pixels would make both N pixels wide.
rulerTick() {
  local shot=$work/ruler.xwd n=$2 row
  xwd -silent -id "$1" >"$shot"
  row=$(rowOf "$shot" $((($(y 11) + 16) * n)) $((($(x 228) + 2) * n)) $((($(x 317) - 3) * n)) | tr '\n' ,)
  [[ $row == *"192 192 192,0 0 0,255 255 255,192 192 192"* ]]
}
# densityChecks WINDOW N: the rulers and the Highlight knob at N device pixels per layout pixel.
densityChecks() {
  if rulerTick "$1" "$2"; then pass "at scale $2 the ruler's ticks are one device pixel wide"; else
    fail "at scale $2 the ruler has no tick one device pixel wide (enlarged, or not drawn)"
  fi
  if knobClear "$1" "$2"; then pass "at scale $2 the Highlight knob stays clear of its label"; else
    fail "at scale $2 the Highlight track bar reaches into its label's place"
  fi
}

# iconOf WINDOW: "width height opaque-pixels" of the window's icon (_NET_WM_ICON: width,
# height, then one ARGB number per pixel); empty without xprop or an icon.
iconOf() {
  command -v xprop >/dev/null || return 0
  xprop -id "$1" -notype 32c _NET_WM_ICON 2>/dev/null | tr -d ',' |
    awk '{ if (NF < 5) exit; n = 0; for (i = 5; i <= NF; ++i) if ($i >= 4278190080) ++n;
           print $3, $4, n }'
}
# checkIcon WINDOW WHAT: a 32 x 32 icon, neither empty nor a solid square.
checkIcon() {
  command -v xprop >/dev/null || { echo "  skip the window icon of $2: xprop is not installed"; return; }
  local width height opaque
  read -r width height opaque <<<"$(iconOf "$1")"
  if [[ $width == 32 && $height == 32 ]] && ((opaque > 100 && opaque < 1024)); then
    pass "the $2 has the module's icon ($opaque of 1024 pixels opaque)"
  else
    fail "the $2's window icon: ${width:-none}x${height:-none}, ${opaque:-0} pixels opaque"
  fi
}

# 1. Esc cancels: exit 5, no image.
"$bin/quenscan" "${scanner[@]}" --show-ui -o "$work/cancel.png" >"$work/cancel.log" 2>&1 &
host=$!
if window=$(panelWindow "$host"); then
  sleep 1
  checkIcon "$window" "control panel"
  densityChecks "$window" 1
  eval "$(xdotool getwindowgeometry --shell "$window")"
  panelSize="$WIDTH $HEIGHT"
  xdotool key --window "$window" Escape
  endOf "$host"
  if [[ $rc == 5 && ! -e $work/cancel.png ]]; then pass "Esc cancels (exit 5, no image)"; else
    fail "Esc: exit $rc$([[ -e $work/cancel.png ]] && echo ', an image was written')"
    sed 's/^/       /' "$work/cancel.log" >&2
  fi
else
  fail "Esc: the control panel did not appear"
  sed 's/^/       /' "$work/cancel.log" >&2
  kill "$host" 2>/dev/null || true
fi

# 2. Preview (the first of two sheets), the language switched to French and back, then Enter
# scans the second sheet.
"$bin/quenscan" "${scanner[@]}" --sheet sample-card,sample-card --show-ui -o "$work/scan.png" >"$work/scan.log" 2>&1 &
host=$!
if window=$(panelWindow "$host"); then
  sleep 1
  xwd -silent -id "$window" >"$work/panel-empty.xwd"
  before=$(pixel "$window" "${previewInside[@]}")
  click "$window" "${previewButton[@]}"
  sleep 3
  window=$(panelWindow "$host")
  xwd -silent -id "$window" >"$work/panel-preview.xwd"
  after=$(pixel "$window" "${previewInside[@]}")
  if [[ $before != "$after" ]]; then pass "the preview shows the sheet ($before -> $after)"; else
    fail "the preview frame did not change ($before)"
  fi

  click "$window" "${infoTab[@]}"
  xwd -silent -id "$window" >"$work/panel-info.xwd"
  light=$(pixel "$window" "${scannerLight[@]}")
  if [[ $light == "60 220 90" ]]; then pass "the Information page shows the scanner picture"; else
    fail "the Information page's picture: $light where its power light is"
  fi

  # A language button takes effect at once: the choice is stored and the panel opens again, in
  # that language, on the Language page.
  settings=$HOME/.local/share/quen/c/windows/Ostrel.INI
  for step in "French 1211 ${frenchButton[*]}" "English 1210 ${englishButton[*]}"; do
    read -r name code bx by <<<"$step"
    [[ $name == English ]] || click "$window" "${languageTab[@]}"
    click "$window" "$bx" "$by"
    sleep 1
    window=$(panelWindow "$host") || break
    xwd -silent -id "$window" >"$work/panel-language-$name.xwd"
    face=$(pixel "$window" "${buttonFace[@]}")
    if [[ $face == "255 214 0" ]]; then pass "the language buttons show their pictures"; else
      fail "a language button's face is $face"
    fi
    stored=$(grep -i '^Language=' "$settings" 2>/dev/null | tr -d '\r' | cut -d= -f2) || true
    if [[ $stored == "$code" ]]; then pass "the panel switched to $name"; else
      fail "switching to $name: language '$stored' stored"
    fi
  done
  xwd -silent -id "$window" >"$work/panel-after-language.xwd"
  click "$window" "$(x 30)" 14
  xdotool key --window "$window" Return
  endOf "$host"
  if [[ $rc == 0 && -s $work/scan.png ]]; then pass "Enter scans (image written)"; else
    fail "Enter: exit $rc"
    sed 's/^/       /' "$work/scan.log" >&2
  fi
else
  fail "scan: the control panel did not appear"
  sed 's/^/       /' "$work/scan.log" >&2
  kill "$host" 2>/dev/null || true
fi

# 3. The module's cursors; the calibration dialog laid out on its template (286 x 204 units) at
# the panel's units; once it is closed, Enter on the panel scans.
"$bin/quenscan" "${scanner[@]}" --show-ui -o "$work/calibration.png" >"$work/calibration.log" 2>&1 &
host=$!
if window=$(panelWindow "$host"); then
  sleep 1
  # The module's own cursors: the hand over a language button (32 x 32, pointing at 11, 1), the
  # magnifier over the preview in zoom mode (pointing at its lens's centre, 12, 12).
  if [[ -n $(pointer) ]]; then
    click "$window" "${languageTab[@]}"
    hover "$window" "${buttonFace[@]}"
    read -r width height hotX hotY _ <<<"$(pointer)"
    if [[ "$width $height $hotX $hotY" == "32 32 11 1" ]]; then pass "the language buttons show the hand cursor"; else
      fail "the pointer over a language button is ${width}x$height pointing at $hotX, $hotY"
    fi
    click "$window" "$(x 30)" 14
    click "$window" "${zoomButton[@]}"
    hover "$window" "${previewInside[@]}"
    read -r width height hotX hotY _ <<<"$(pointer)"
    if [[ "$width $height $hotX $hotY" == "32 32 12 12" ]]; then pass "the preview shows the zoom cursor"; else
      fail "the pointer over the preview in zoom mode is ${width}x$height pointing at $hotX, $hotY"
    fi
  else
    echo "  skip the cursors: the pointer's shape cannot be read (python3, libXfixes)"
  fi
  click "$window" "${calibrateButton[@]}"
  calibration=$(xdotool search --onlyvisible --name "Calibration Page" 2>/dev/null | head -n 1) || true
  if [[ -n $calibration ]]; then
    eval "$(xdotool getwindowgeometry --shell "$calibration")"
    xwd -silent -id "$calibration" >"$work/calibration.xwd"
    checkIcon "$calibration" "calibration dialog"
    if ((WIDTH >= 427 && WIDTH <= 431 && HEIGHT >= 330 && HEIGHT <= 334)); then
      pass "the calibration dialog has its template's size (${WIDTH}x$HEIGHT)"
    else
      fail "the calibration dialog is ${WIDTH}x$HEIGHT, not 429x332"
    fi
    # Closed, it hands the keyboard back: without a window manager the panel must take the
    # input focus itself, or Enter goes nowhere although the panel looks enabled.
    xdotool key Escape
    sleep 1
    focus=$(xdotool getwindowfocus 2>/dev/null) || true
    if [[ $focus == "$window" ]]; then
      xdotool key --window "$window" Return
      endOf "$host"
      if [[ $rc == 0 && -s $work/calibration.png ]]; then
        pass "after the calibration dialog, Enter scans (image written)"
      else
        fail "Enter after the calibration dialog: exit $rc"
        sed 's/^/       /' "$work/calibration.log" >&2
      fi
    else
      fail "after the calibration dialog the input focus is on ${focus:-no window}, not the panel"
    fi
  else
    fail "the Calibrate button opened no calibration dialog"
  fi
else
  fail "calibration: the control panel did not appear"
fi
kill "$host" 2>/dev/null || true
wait "$host" 2>/dev/null || true

# 4. A TWAIN host enabling with ShowUI through the stand-in source manager: the panel, then the
# page.
if [[ -x $bin/dunmere_show_ui_host && -f $bin/libtwaindsm.so.2 ]]; then
  QUEN_VIRTUAL_SCANNER="QuenScan M3" QUEN_VIRTUAL_SHEET=sample-card QUEN_MESSAGEBOX_ANSWER=cancel \
    "$bin/dunmere_show_ui_host" "$bin/libtwaindsm.so.2" "$bin/Dunmere.ds" "$work/host.bmp" \
    >"$work/host.log" 2>&1 &
  host=$!
  if window=$(panelWindow "$host"); then
    sleep 1
    xdotool key --window "$window" Return
    endOf "$host"
    if [[ $rc == 0 && $(head -c 2 "$work/host.bmp" 2>/dev/null) == BM ]]; then
      pass "a TWAIN host with ShowUI gets the panel, then the page"
    else
      fail "TWAIN host with ShowUI: exit $rc"
      sed 's/^/       /' "$work/host.log" >&2
    fi
  else
    fail "TWAIN host with ShowUI: the control panel did not appear"
    sed 's/^/       /' "$work/host.log" >&2
    kill "$host" 2>/dev/null || true
  fi
else
  echo "  skip the TWAIN host with ShowUI: dunmere_show_ui_host is not built"
fi

# 5. At twice the density (GDK_SCALE=2): the panel twice the size in device pixels, its rulers
# drawn at that density and the Highlight knob still clear of its label.
GDK_SCALE=2 "$bin/quenscan" "${scanner[@]}" --show-ui -o "$work/scale2.png" >"$work/scale2.log" 2>&1 &
host=$!
if window=$(panelWindow "$host"); then
  sleep 1
  eval "$(xdotool getwindowgeometry --shell "$window")"
  read -r width height <<<"${panelSize:-0 0}"
  if ((WIDTH == 2 * width && HEIGHT == 2 * height)); then
    pass "at scale 2 the panel is twice the size (${WIDTH}x$HEIGHT)"
  else
    fail "at scale 2 the panel is ${WIDTH}x$HEIGHT, not twice ${width}x$height"
  fi
  densityChecks "$window" 2
  xdotool key --window "$window" Escape
  endOf "$host"
else
  fail "at scale 2 the control panel did not appear"
  sed 's/^/       /' "$work/scale2.log" >&2
  kill "$host" 2>/dev/null || true
fi

exit $((failures > 0))
