# A private desktop for scripts that need a real tray host without a display: Xvfb (1280×800), a
# private session bus, openbox and xfce4-panel, with HOME and the XDG folders under a work folder.
# Sourced by tools/demo.sh and the figures scripts of bench/:
#
#   headless_run WORK SCRIPT ARGS...  runs SCRIPT ARGS on the private display and bus
#   headless_desktop WORK             (inside) starts openbox and xfce4-panel (its pid in
#                                     PANEL_PID) and waits until the tray host is on the bus
# and everything bench/tray_session.sh gives (has_owner, wait_for, item_*, menu_click, ...).

# The pieces every such script shares (private home, bus, tray item and menu helpers).
source "$(dirname "${BASH_SOURCE[0]}")/../bench/tray_session.sh"

headless_run() {
  local work=$1
  shift
  (
    private_home "$work"
    xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" dbus-run-session -- "$@"
  )
}

headless_desktop() {
  local work=$1
  openbox --sm-disable >"$work/openbox.log" 2>&1 &
  xfce4-panel >"$work/panel.log" 2>&1 &
  PANEL_PID=$!
  wait_for 20 has_owner org.kde.StatusNotifierWatcher
}
