# A private desktop for scripts that need a real tray host without a display: Xvfb (1280×800), a
# private session bus, openbox and xfce4-panel, with HOME and the XDG folders under a work folder.
# Sourced by bench/tray_figures.sh and tools/demo.sh:
#
#   headless_run WORK SCRIPT ARGS...  runs SCRIPT ARGS on the private display and bus
#   headless_desktop WORK             (inside) starts openbox and xfce4-panel (its pid in
#                                     PANEL_PID) and waits until the tray host is on the bus
#   has_owner NAME                    whether NAME has an owner on the session bus
#   wait_for SECONDS COMMAND...       polls every 10 ms until COMMAND succeeds, for at most
#                                     SECONDS (by the clock, however slow each poll is)

headless_run() {
  local work=$1
  shift
  mkdir -p "$work/cache" "$work/data" "$work/config" "$work/runtime"
  chmod 700 "$work/runtime"
  HOME="$work" XDG_CACHE_HOME="$work/cache" XDG_DATA_HOME="$work/data" \
    XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime" \
    NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory MESA_SHADER_CACHE_DISABLE=true \
    xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" dbus-run-session -- "$@"
}

has_owner() {
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner "$1" 2>/dev/null | grep -q true
}

wait_for() {
  local deadline=$((SECONDS + $1))
  shift
  while ((SECONDS <= deadline)); do
    "$@" && return 0
    sleep 0.01
  done
  echo "timed out waiting for: $*" >&2
  return 1
}

headless_desktop() {
  local work=$1
  openbox --sm-disable >"$work/openbox.log" 2>&1 &
  xfce4-panel >"$work/panel.log" 2>&1 &
  PANEL_PID=$!
  wait_for 20 has_owner org.kde.StatusNotifierWatcher
}

# The tray item of the program with process id PID, as the program names it on the bus.
sni_service() { echo "org.kde.StatusNotifierItem-$1-1"; }

# The tray item's tooltip text (the whole property as gdbus prints it).
sni_tooltip() {
  gdbus call --session --dest "$1" --object-path /StatusNotifierItem \
    --method org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierItem ToolTip 2>/dev/null
}

# Clicks the entry LABEL of the tray item's menu, as a tray host does: sni_menu_click SERVICE LABEL.
# The menu's entries get new ids when it is rebuilt (on every change of the state), so a click
# that meets a rebuilt menu reads the layout again, up to three times.
sni_menu_click() {
  local layout id
  for _ in 1 2 3; do
    layout=$(gdbus call --session --dest "$1" --object-path /MenuBar \
      --method com.canonical.dbusmenu.GetLayout -- 0 -1 '[]') || return 1
    id=$(grep -o "([0-9]*, {[^}]*'label': <'$2'>" <<<"$layout" | grep -o '^([0-9]*' | tr -d '(')
    [[ -n "$id" ]] || return 1
    gdbus call --session --dest "$1" --object-path /MenuBar \
      --method com.canonical.dbusmenu.Event "$id" clicked '<0>' 0 >/dev/null 2>&1 && return 0
  done
  return 1
}
