#!/usr/bin/env bash
# Screenshots of the Linux build's GTK dialogs on a virtual X display, for people to look at:
# the control panel's three pages, the calibration dialog and the progress window, in English,
# French, German, Chinese (simplified) and Japanese, and the English panel after a preview at
# GDK_SCALE=1 and 2 (on a screen large enough to hold it). PNG files in build/gtk-screenshots
# (their content is not checked; the pixel checks are in gtk_dialogs_test.sh); a window that
# could not be captured is reported and makes the script fail.
#
# Needs: xvfb (xvfb-run), xdotool, xwd (x11-apps), python3. Skips (exit 0) when one is missing.
# Usage: gtk_screenshots.sh [LINUX_BIN_DIR]
set -euo pipefail

root=$(cd "$(dirname "$0")/../../.." && pwd)
work=$root/build/gtk-screenshots
inside=false
if [[ ${1:-} == --inside ]]; then
  inside=true
  shift
fi
bin=${1:-$root/build/linux/bin}

for tool in xvfb-run xdotool xwd python3; do
  if ! command -v "$tool" >/dev/null; then
    echo "gtk_screenshots: skipped, $tool is not installed"
    exit 0
  fi
done
if ! $inside; then
  rm -rf "$work"
  mkdir -p "$work/bin"
  cp "$bin/quenscan" "$bin/Dunmere.ds" "$bin/libOstrel.so" "$bin/libOstrelVirtual.so" "$work/bin/"
  exec xvfb-run -a -s "-screen 0 2048x1536x24" "$0" --inside "$work/bin"
fi

source "$root/tests/datasource/ui/x_session.sh"
quen_private_x_session "$work"

scanner=(--virtual "QuenScan M3")
DISPLAY= "$bin/quenscan" "${scanner[@]}" --calibrate >"$work/calibrate.log" 2>&1
settings=$HOME/.local/share/quen/c/windows/Ostrel.INI

missed=0
shot() {  # shot WINDOW NAME
  local dump=$work/$2.xwd
  if xwd -silent -id "$1" >"$dump" 2>/dev/null &&
    python3 "$root/tests/datasource/ui/xwd_to_png.py" "$work/$2.png" <"$dump"; then
    echo "  $2.png"
  else
    echo "  $2.png: NOT captured (the window was gone)" >&2
    rm -f "$work/$2.png"
    missed=$((missed + 1))
  fi
  rm -f "$dump"
}

waitWindow() {  # waitWindow NAME HOST: the id of a visible window of that name
  for _ in $(seq 100); do
    id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1) || true
    [[ -n $id ]] && { echo "$id"; return 0; }
    kill -0 "$2" 2>/dev/null || return 1
    sleep 0.2
  done
  return 1
}

stop() {
  kill "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}

# Tab x positions of the sheet in each language (pixels), its Calibrate button, the captions.
declare -A tabs=([en]="60 150 220" [fr]="90 215 285" [de]="70 175 248" [zh]="40 100 150" [ja]="45 120 172")
declare -A codes=([en]=1210 [fr]=1211 [de]=1214 [zh]=1216 [ja]=1217)
calibrate=(466 422)
for language in en fr de zh ja; do
  mkdir -p "$(dirname "$settings")"
  if grep -q '^Language=' "$settings" 2>/dev/null; then
    sed -i "s/^Language=.*/Language=${codes[$language]}/" "$settings"
  else
    printf '[MAIN]\r\nLanguage=%s\r\n' "${codes[$language]}" >>"$settings"
  fi
  read -r custom info lang <<<"${tabs[$language]}"
  "$bin/quenscan" "${scanner[@]}" --show-ui -o "$work/$language.png" >"$work/$language.log" 2>&1 &
  host=$!
  if window=$(waitWindow "QuenScan M3" "$host"); then
    sleep 1
    shot "$window" "$language-1-custom-settings"
    xdotool mousemove --window "$window" "$info" 14 click 1
    sleep 1
    shot "$window" "$language-2-information"
    xdotool mousemove --window "$window" "$lang" 14 click 1
    sleep 1
    shot "$window" "$language-3-language"
    xdotool mousemove --window "$window" "$custom" 14 click 1
    sleep 1
    before=$(xdotool search --onlyvisible --name "." 2>/dev/null | sort)
    xdotool mousemove --window "$window" "${calibrate[@]}" click 1
    sleep 2
    after=$(xdotool search --onlyvisible --name "." 2>/dev/null | sort)
    dialog=$(comm -13 <(echo "$before") <(echo "$after") | head -n 1)
    [[ -n $dialog ]] && shot "$dialog" "$language-4-calibration"
  fi
  stop "$host"
  # The progress window shows while the page is scanned: the virtual scanner delivers the page
  # at the scanner's own line rate, so that the window stays long enough to be captured.
  QUEN_VIRTUAL_REALTIME=1 "$bin/quenscan" "${scanner[@]}" --sheet chart --resolution 100 --show-ui \
    -o "$work/$language-scan.png" >>"$work/$language.log" 2>&1 &
  host=$!
  if window=$(waitWindow "QuenScan M3" "$host"); then
    sleep 1
    xdotool key --window "$window" Return
    for _ in $(seq 100); do
      progress=$(xdotool search --onlyvisible --pid "$host" 2>/dev/null | grep -vx "$window" | head -n 1) || true
      if [[ -n $progress ]]; then
        sleep 0.3
        shot "$progress" "$language-5-progress" || true
        break
      fi
      sleep 0.05
    done
    if [[ -z $progress ]]; then
      echo "  $language-5-progress.png: NOT captured (no progress window appeared)" >&2
      missed=$((missed + 1))
    fi
  fi
  timeout 60 tail --pid="$host" -f /dev/null || true
  stop "$host"
done
# The English panel after a preview at one and at twice the density (GDK_SCALE=2), and at twice
# the density before it: rulers, preview and track bars as the display's density draws them.
sed -i "s/^Language=.*/Language=1210/" "$settings"
for scale in 1 2; do
  suffix=$([[ $scale == 1 ]] || echo "-scale$scale")
  GDK_SCALE=$scale "$bin/quenscan" "${scanner[@]}" --sheet sample-card,sample-card --show-ui \
    -o "$work/scale$scale.png" >"$work/scale$scale.log" 2>&1 &
  host=$!
  if window=$(waitWindow "QuenScan M3" "$host"); then
    sleep 1
    [[ $scale == 1 ]] || shot "$window" "en-6-custom-settings$suffix"
    # The Preview button, at 143, 256 dialog units of the page (6 x 13 pixels per 4 x 8 units).
    xdotool mousemove --window "$window" $((226 * scale)) $((451 * scale)) click 1
    sleep 3
    shot "$window" "en-7-preview$suffix"
  else
    echo "  en-7-preview$suffix.png: NOT captured (no panel appeared)" >&2
    missed=$((missed + 1))
  fi
  stop "$host"
done
if ((missed)); then
  echo "gtk_screenshots: $missed window(s) not captured" >&2
  exit 1
fi
