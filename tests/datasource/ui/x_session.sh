# Sourced by the GTK dialog scripts once they run on the virtual display.
# quen_private_x_session WORK: settings, calibration data and the named mutex's lock files live
# in a home of their own under WORK, so a concurrent run cannot collide with this one; GTK talks
# X11 only, without the accessibility bus, and message boxes wait for the keys the script sends.
quen_private_x_session() {
  export HOME=$1/home XDG_CONFIG_HOME=$1/home/.config XDG_DATA_HOME=$1/home/.local/share
  export XDG_RUNTIME_DIR=$1/runtime
  mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
  unset WAYLAND_DISPLAY QUEN_MESSAGEBOX_ANSWER
  export NO_AT_BRIDGE=1 GDK_BACKEND=x11
}
