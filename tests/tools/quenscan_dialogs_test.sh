#!/usr/bin/env bash
# quenscan with --show-ui on a virtual X display: the panel opens even with an empty feeder (so
# Calibrate and the settings are reachable), and the driver's message boxes reach the user as
# windows beside the panel instead of being answered behind their back.
#
# Needs: xvfb (xvfb-run), xdotool. Skips (exit 0) when one is missing.
# Usage: quenscan_dialogs_test.sh [LINUX_BIN_DIR]
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
work=$root/build/quenscan-dialogs-test
inside=false
if [[ ${1:-} == --inside ]]; then
  inside=true
  shift
fi
bin=${1:-$root/build/linux/bin}

for tool in xvfb-run xdotool; do
  if ! command -v "$tool" >/dev/null; then
    echo "quenscan_dialogs_test: skipped, $tool is not installed"
    exit 0
  fi
done
for file in quenscan Dunmere.ds libOstrel.so libOstrelVirtual.so; do
  if [[ ! -f $bin/$file ]]; then
    echo "quenscan_dialogs_test: skipped, $bin/$file is not built"
    exit 0
  fi
done

if ! $inside; then
  rm -rf "$work"
  mkdir -p "$work/bin"
  cp "$bin/quenscan" "$bin/Dunmere.ds" "$bin/libOstrel.so" "$bin/libOstrelVirtual.so" "$work/bin/"
  exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" --inside "$work/bin"
fi

source "$root/tests/datasource/ui/x_session.sh"
quen_private_x_session "$work"

failures=0
pass() { echo "  ok   $1"; }
fail() {
  echo "  FAIL $1" >&2
  failures=$((failures + 1))
}

# The visible top-level windows of a process, one id a line.
windowsOf() { xdotool search --onlyvisible --pid "$1" 2>/dev/null || true; }

# Waits (bounded) until the process shows at least N windows; prints the newest.
waitForWindows() {
  local host=$1 count=$2 ids
  for _ in $(seq 60); do
    ids=$(windowsOf "$host")
    if [[ $(printf '%s\n' "$ids" | grep -c .) -ge $count ]]; then
      printf '%s\n' "$ids" | tail -n 1
      return 0
    fi
    kill -0 "$host" 2>/dev/null || return 1
    sleep 0.5
  done
  return 1
}

endOf() {
  rc=0
  # A hang shows as 137: a TERM would end the tool through its own handler with exit 5.
  timeout 20 tail --pid="$1" -f /dev/null || kill -KILL "$1" 2>/dev/null || true
  wait "$1" || rc=$?
}

scanner=(--virtual "QuenScan M3")

# 1. No calibration and an empty feeder: the panel still opens (its Calibrate button is the way
# out), and Esc closes it with exit 5.
"$bin/quenscan" "${scanner[@]}" --sheet none --show-ui -o "$work/none.png" </dev/null \
  >"$work/uncalibrated.log" 2>&1 &
host=$!
if panel=$(waitForWindows "$host" 1); then
  pass "an empty feeder without calibration still opens the panel"
  sleep 1
  xdotool key --window "$panel" Escape
  endOf "$host"
  [[ $rc == 5 ]] && pass "Esc closes it (exit 5)" || fail "Esc: exit $rc"
else
  endOf "$host"
  fail "no panel with an empty feeder (exit $rc)"
  sed 's/^/       /' "$work/uncalibrated.log" >&2
fi

DISPLAY= "$bin/quenscan" "${scanner[@]}" --calibrate </dev/null >"$work/calibrate.log" 2>&1 ||
  { fail "calibrate"; cat "$work/calibrate.log" >&2; exit 1; }

# 2. Scan with an empty feeder: the paper prompt is a window of its own that waits for the
# user (before, the tool had it answered with Cancel at once, into a log).
"$bin/quenscan" "${scanner[@]}" --sheet none --show-ui -o "$work/none.png" </dev/null \
  >"$work/paper.log" 2>&1 &
host=$!
if panel=$(waitForWindows "$host" 1); then
  sleep 1
  xdotool key --window "$panel" Return
  box=""
  for _ in $(seq 40); do
    box=$(windowsOf "$host" | grep -v "^$panel\$" | head -n 1) || true
    [[ -n $box ]] && break
    sleep 0.5
  done
  if [[ -n $box ]]; then
    sleep 2
    if windowsOf "$host" | grep -q "^$box\$" && ! grep -q '\[message box' "$work/paper.log"; then
      pass "the paper prompt is a window that waits for the user"
    else
      fail "the paper prompt did not wait for the user"
      sed 's/^/       /' "$work/paper.log" >&2
    fi
    # The box takes the keyboard as a person's click would give it; Esc is its Cancel.
    xdotool windowfocus --sync "$box" 2>/dev/null || true
    xdotool key Escape
  else
    fail "no paper prompt window appeared"
  fi
  # Cancelled, the scan stops: the tool ends by itself with the cancelled code, and no image.
  endOf "$host"
  if [[ $rc == 5 && ! -e $work/none.png ]] && grep -q -- '-> cancel' "$work/paper.log"; then
    pass "Cancel on the prompt stops the scan (exit $rc, no image)"
  else
    fail "after Cancel on the prompt: exit $rc"
    sed 's/^/       /' "$work/paper.log" >&2
  fi
else
  endOf "$host"
  fail "no panel (exit $rc)"
  sed 's/^/       /' "$work/paper.log" >&2
fi

if ((failures)); then
  echo "quenscan_dialogs_test: $failures check(s) failed" >&2
  exit 1
fi
echo "quenscan_dialogs_test: all checks passed"
