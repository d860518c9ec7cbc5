# Sourced by the scripts that run the Windows builds' GoogleTest programs under Wine, without a
# display and without input. The caller exports WINEARCH (win64 or win32) before calling.

# quen_wine_prefix PREFIX BOOT_LOG: a fresh prefix, made without offering the .NET and HTML
# engine installers (nothing needs them); its Wine server is ended when the script exits.
quen_wine_prefix() {
  export WINEPREFIX=$1 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  unset DISPLAY WAYLAND_DISPLAY
  rm -rf "$WINEPREFIX"
  mkdir -p "$WINEPREFIX"
  trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
  timeout 300 wine wineboot --init </dev/null >"$2" 2>&1 || true
  [[ -d $WINEPREFIX/drive_c/windows/system32 ]]
}

# quen_wine_gtest BIN_DIR TEST LOG SECONDS [ARGS...]: runs one test program from its folder,
# prints every failure with its details and the summary, and returns the program's exit status
# (124 when it ran out of time).
quen_wine_gtest() {
  local bin=$1 test=$2 log=$3 seconds=$4 rc=0
  shift 4
  (cd "$bin" && timeout "$seconds" wine "./$test" --gtest_color=no "$@") </dev/null >"$log" 2>&1 || rc=$?
  awk '{ sub(/\r$/, "") } /: Failure$/ { show = 1 } /^\[ +(RUN|OK|FAILED) +\]/ { show = 0 } show' "$log"
  grep -E '^\[==========\]|^\[  (PASSED|FAILED|SKIPPED) ' "$log" || tail -n 20 "$log"
  return $rc
}
