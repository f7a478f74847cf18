#!/usr/bin/env bash
# The demo (./dev demo, which installs and builds first): the program against the Gitee simulator
# (tools/gitee-sim/demo.yml) with a configuration folder of its own, build/demo/config, made afresh
# each time from tools/gitee-sim/demo-config.yml; the user's folder is never read or written.
# The token is $GITEE_TOKEN when set, else the scenario's demo token. It reaches the program
# through the environment only, never on a command line (which every local user can read).
#
# On a desktop session (DISPLAY or WAYLAND_DISPLAY set) the real tray shows until Ctrl-C. Without
# one, a private Xvfb with xfce4-panel as tray host runs the program, screenshots of the tray, its
# menu, the panel, the settings and the about window go to build/demo/screenshots, and the demo
# ends. Ctrl-C ends the program (through its menu's "退出") and the simulator.
#
#   tools/demo.sh BUILD [T0]
# BUILD holds vantrel and tools/gitee-sim/gitee-sim; T0 is when the command started (date +%s.%N),
# for the time from the command to the tray on screen.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/headless_desktop.sh

stamp() { date +%s.%N; }
since() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f s", b - a }'; }

# start_program BUILD WORK: the program in the background (pid in PID, bus name in SERVICE), with
# the token of $GITEE_TOKEN.
start_program() {
  WORK=$2
  VANTREL_CONFIG_DIR="$2/config" "$1/vantrel" 2>>"$2/vantrel.log" &
  PID=$!
  SERVICE=$(item_service "$PID")
}

# Whether the tray item is on the bus; a program that ended ends the demo with its log.
registered() {
  if ! kill -0 "$PID" 2>/dev/null; then
    echo "demo: the program ended:" >&2
    cat "$WORK/vantrel.log" >&2
    PID=""
    exit 1
  fi
  has_owner "$SERVICE"
}

shows_state() { item_tooltip "$SERVICE" | grep -q '成功\|失败\|运行中'; }

# Ends the program as its menu's "退出" does; after 5 s (or without a bus) it is terminated.
stop_program() {
  [[ -n "${PID:-}" ]] || return 0
  kill -0 "$PID" 2>/dev/null || return 0
  menu_click "$SERVICE" "退出" || true
  for _ in $(seq 1 50); do
    kill -0 "$PID" 2>/dev/null || break
    sleep 0.1
  done
  kill -TERM "$PID" 2>/dev/null || true
  local code=0
  wait "$PID" 2>/dev/null || code=$?
  echo "demo: the program ended with status $code"
  PID=""
}

# The tray host's panel window: the largest xfce4-panel window ("WxH+X+Y").
panel_geometry() {
  local best="" best_area=0
  for w in $(xdotool search --onlyvisible --class xfce4-panel 2>/dev/null); do
    eval "$(xdotool getwindowgeometry --shell "$w")"
    if ((WIDTH * HEIGHT > best_area)); then
      best_area=$((WIDTH * HEIGHT))
      best="${WIDTH}x${HEIGHT}+${X}+${Y}"
    fi
  done
  echo "$best"
}

# The centre "X Y" on screen of the tray icon: the pixels of the panel (a screenshot of it taken
# at its geometry) in the glyph's colours of success, failure, running (both blink frames) and
# error.
icon_position() {
  local shot=$1 geometry=$2 px py
  px=${geometry#*+}
  py=${px#*+}
  px=${px%+*}
  convert "$shot" txt:- 2>/dev/null | grep -iE '#(34C759|FF3B30|FFCC00|D6AB00|FF9500)' |
    awk -F'[,:]' -v px="$px" -v py="$py" '{ x += $1; y += $2; n++ }
      END { if (n == 0) exit 1; printf "%d %d\n", px + x / n, py + y / n }'
}

window_visible() { xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1; }

if [[ "${1:-}" == "--inside" ]]; then
  # On the private display: the tray host, the program, the screenshots.
  build=$2 work=$3 t0=$4
  shots="$work/screenshots"
  trap 'stop_program; exit 130' INT TERM
  headless_desktop "$work/home"
  echo "demo: the tray host is up, $(since "$t0" "$(stamp)") after the command"
  sleep 1  # the panel draws its items
  start_program "$build" "$work"
  wait_for 30 registered
  t_tray=$(stamp)
  echo "demo: the tray item is on the panel, $(since "$t0" "$t_tray") after the command"
  wait_for 30 shows_state
  echo "demo: the simulator's builds are on the tray, $(since "$t0" "$(stamp)") after the command"
  sleep 1
  import -window root "$shots/screen.png"
  geometry=$(panel_geometry)
  [[ -n "$geometry" ]] && import -window root -crop "$geometry" +repage "$shots/tray.png"
  position=$(icon_position "$shots/tray.png" "$geometry" || true)
  if [[ -n "$position" ]]; then
    read -r ix iy <<<"$position"
    xdotool mousemove "$ix" "$iy" click 3
    sleep 1
    import -window root "$shots/menu.png"
    xdotool key Escape
    sleep 0.5
    xdotool mousemove "$ix" "$iy" click 1  # a left click toggles the panel
  else
    echo "demo: the icon was not found on the panel; the panel opens through the tray item" >&2
    gdbus call --session --dest "$SERVICE" --object-path /StatusNotifierItem \
      --method org.kde.StatusNotifierItem.Activate 1200 12 >/dev/null
  fi
  wait_for 20 window_visible Vantrel
  sleep 3  # the page loads in the web process
  import -window root "$shots/panel.png"
  menu_click "$SERVICE" "设置…"
  wait_for 20 window_visible "Vantrel · 设置"
  sleep 3
  import -window root "$shots/settings.png"
  menu_click "$SERVICE" "关于我们"
  sleep 3
  import -window root "$shots/about.png"
  stop_program
  exit 0
fi

build=$(realpath "${1:-build/app}")
t0=${2:-$(stamp)}
sim_exe="$build/tools/gitee-sim/gitee-sim"
scenario=tools/gitee-sim/demo.yml
work=$(realpath -m build/demo)
rm -rf "$work"
mkdir -p "$work/config" "$work/screenshots" "$work/home"
chmod 700 "$work/config"

"$sim_exe" --scenario "$scenario" >"$work/sim.out" 2>"$work/sim.log" &
sim=$!
stop_all() {
  stop_program
  kill -TERM "$sim" 2>/dev/null || true
  wait "$sim" 2>/dev/null || true
}
trap 'stop_all' EXIT
trap 'exit 130' INT TERM
sim_listening() { grep -q 'listening on' "$work/sim.out"; }
if ! wait_for 10 sim_listening; then
  cat "$work/sim.log" >&2
  exit 1
fi
url=$(grep -o 'http://[^ ]*' "$work/sim.out")
sed "s#SIM_URL#$url#g" tools/gitee-sim/demo-config.yml >"$work/config/config.yml"
GITEE_TOKEN=${GITEE_TOKEN:-$("$sim_exe" --scenario "$scenario" --print-token)}
export GITEE_TOKEN
echo "demo: the simulator serves $scenario at $url (start a build now:" \
  "curl -X POST '$url/_sim/builds?owner=acme&repo=shop&file=deploy.yml&ref=v2.1.0&outcome=FAILED')"
echo "demo: configuration folder $work/config; logs in $work"

if [[ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]]; then
  start_program "$build" "$work"
  if wait_for 30 registered; then
    echo "demo: the tray item is registered, $(since "$t0" "$(stamp)") after the command"
  fi
  echo "demo: running; Ctrl-C ends the program and the simulator"
  wait "$PID" || true
  PID=""
else
  echo "demo: no desktop session; running on a private display with xfce4-panel"
  headless_run "$work/home" "$0" --inside "$build" "$work" "$t0"
  echo "demo: screenshots in $work/screenshots:" \
    "$(cd "$work/screenshots" && ls | tr '\n' ' ')"
fi
