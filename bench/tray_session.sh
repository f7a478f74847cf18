# shellcheck shell=bash
# Pieces shared by the scripts that run the program on a private display with a tray host and a
# private session bus (tray_figures.sh, tray_hosts.sh). Sourced, not run.

# private_home WORK: a home and XDG folders of their own under WORK, so that no host or program
# reads or writes the user's settings, and no desktop service of the user's session is reached.
private_home() {
  local work=$1
  mkdir -p "$work/cache" "$work/data" "$work/config" "$work/runtime"
  chmod 700 "$work/runtime"
  export HOME="$work" XDG_CACHE_HOME="$work/cache" XDG_DATA_HOME="$work/data"
  export XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime"
  export NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory MESA_SHADER_CACHE_DISABLE=true
}

# in_own_netns [UNSHARE_OPTION...] -- PRELUDE COMMAND...: runs the command in a network namespace
# of its own whose loopback is up (the program's lock port on 127.0.0.1 is then free whatever runs
# outside), after the shell command PRELUDE (":" for none). As root directly; otherwise in a user
# namespace mapping the caller to root.
in_own_netns() {
  local options=(-n)
  [[ "$(id -u)" -eq 0 ]] || options+=(-r)
  while [[ $1 != -- ]]; do
    options+=("$1")
    shift
  done
  shift
  local prelude=$1
  shift
  unshare "${options[@]}" bash -c "ip link set lo up && $prelude"' && exec "$@"' netns "$@"
}

has_owner() {  # has_owner NAME: whether NAME has an owner on the session bus
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner "$1" 2>/dev/null | grep -q true
}

wait_for() {  # wait_for SECONDS COMMAND...: polls until the command succeeds
  local deadline=$((SECONDS + $1))
  shift
  while ((SECONDS <= deadline)); do
    "$@" && return 0
    sleep 0.01
  done
  echo "${0##*/}: timed out waiting for: $*" >&2
  return 1
}

# start_fake_gitee REPOS BRANCHES LATENCY_MS [running]: the fake Gitee as the coprocess SERVER;
# sets port. The caller sets server, the path of bench/fake_gitee_server. It ends when SERVER's
# input is closed (stop_fake_gitee).
start_fake_gitee() {
  coproc SERVER { "$server" "$@"; }
  read -r _ port <&"${SERVER[0]}"
}
stop_fake_gitee() {
  exec {SERVER[1]}>&-
  wait "$SERVER_PID" 2>/dev/null || true
}
# requests: how many requests the fake Gitee has answered so far.
requests() {
  echo >&"${SERVER[1]}"
  read -r _ n <&"${SERVER[0]}"
  echo "$n"
}
# settled: no request for 2 s.
settled() {
  local before
  before=$(requests)
  sleep 2
  [[ "$(requests)" == "$before" ]]
}

# pixel WINDOW X Y: the colour of one pixel of a window (an X window id, or root) as #RRGGBB. The
# text form of `import` writes ImageMagick's own depth: here 16 bits a channel (#1C1C1E1E2222 for
# #1C1E22), whose first six digits are not the colour; the high byte of each channel is.
pixel() {
  local hex
  hex=$(import -window "$1" -crop "1x1+$2+$3" txt:- 2>/dev/null | grep -oE '#[0-9A-F]+' |
    head -1)
  case ${#hex} in
    7) echo "$hex" ;;
    13) echo "#${hex:1:2}${hex:5:2}${hex:9:2}" ;;
  esac
}

# serve_items NAME [running]: the fake Gitee serving 3,000 items (600 repositories × 5 branches,
# 20 ms a request; one build running when asked) and the configuration folder $work/NAME with a
# cache of all of them, written by $writer (bench/tray_cache_writer); sets port and cfg.
serve_items() {
  local name=$1
  shift
  start_fake_gitee 600 5 20 "$@"
  cfg="$work/$name"
  mkdir -p "$cfg"
  "$writer" "$cfg" "http://127.0.0.1:$port" 600 5
}
# launch_program NAME: the program $exe on the configuration folder $cfg as it is, its standard
# error in $work/NAME.log; sets pid and service (its tray item). PROGRAM_ENV, when set, is a list
# of NAME=VALUE words put in the program's environment alone.
launch_program() {
  # shellcheck disable=SC2086  # PROGRAM_ENV is a list of words
  env ${PROGRAM_ENV:-} VANTREL_CONFIG_DIR="$cfg" GITEE_TOKEN=tok "$exe" 2>"$work/$1.log" &
  pid=$!
  service=$(item_service "$pid")
}

# The tray item of the program with process id $pid.
item_service() { echo "org.kde.StatusNotifierItem-$1-1"; }
item_tooltip() {  # item_tooltip SERVICE: the ToolTip property as gdbus prints it
  gdbus call --session --dest "$1" --object-path /StatusNotifierItem \
    --method org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierItem ToolTip 2>/dev/null
}
item_activate() {  # item_activate SERVICE X Y: a left click as a host reports it
  gdbus call --session --dest "$1" --object-path /StatusNotifierItem \
    --method org.kde.StatusNotifierItem.Activate "$2" "$3" >/dev/null
}
menu_entry_id() {  # menu_entry_id SERVICE LABEL: the id of the menu entry with that label
  local layout
  layout=$(gdbus call --session --dest "$1" --object-path /MenuBar \
    --method com.canonical.dbusmenu.GetLayout -- 0 -1 '[]')
  grep -o "([0-9]*, {[^}]*'label': <'$2'>" <<<"$layout" | grep -o '^([0-9]*' | tr -d '('
}
# menu_click SERVICE LABEL: the host's "clicked" event on that menu entry. The entries get new
# ids when the menu is rebuilt (on every change of the state), so a click that meets a rebuilt
# menu reads the layout again, up to three times.
menu_click() {
  local id
  for _ in 1 2 3; do
    id=$(menu_entry_id "$1" "$2") && [[ -n "$id" ]] || return 1
    gdbus call --session --dest "$1" --object-path /MenuBar \
      --method com.canonical.dbusmenu.Event "$id" clicked '<0>' 0 >/dev/null 2>&1 && return 0
  done
  return 1
}

descendants() {  # descendants PID: the process and all its descendants
  local pids=("$1") i=0
  while ((i < ${#pids[@]})); do
    local p=${pids[$i]}
    i=$((i + 1))
    echo "$p"
    for c in $(cat /proc/"$p"/task/*/children 2>/dev/null); do pids+=("$c"); done
  done
}
pss_kb() {  # pss_kb PID: the proportional memory of the process and its descendants, in kB
  local total=0
  for p in $(descendants "$1"); do
    total=$((total + $(awk '/^Pss:/ {print $2}' "/proc/$p/smaps_rollup" 2>/dev/null || echo 0)))
  done
  echo "$total"
}

# The panel window ("Vantrel") on screen: its X window id, if it is shown.
panel_window() { xdotool search --onlyvisible --name '^Vantrel$' 2>/dev/null | head -1; }
panel_visible() { [[ -n "$(panel_window)" ]]; }
