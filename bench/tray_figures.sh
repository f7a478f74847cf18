#!/usr/bin/env bash
# The tray application's figures on a private display with a real tray host (xfce4-panel) and a
# private session bus, the program watching 3,000 items (600 repositories × 5 branches) of the
# fake Gitee in a process of its own, started from a cache of all of them:
#   - start → the tray item shows the cached state (its tooltip read from the item by polling, so
#     the figure is late by up to one poll, ~10 ms), and start → the item registered with the host;
#     then the same again on the same folder, where the tray shows the state it showed last
#     (tray_state.yml) before the cache has been read;
#   - memory (PSS of the program and all its processes) with the tray only;
#   - CPU of the program and of the tray host over 60 s of idling after the start's full refresh,
#     and the requests sent meanwhile;
#   - CPU of both over 20 s while one build runs and the icon blinks (a second start);
#   - left click → the panel window on screen (xdotool), first and later clicks, and → its content
#     drawn (a pixel of the first card no longer in the page background, with the colours judged),
#     and the measuring floor of the click figures.
#
#   bench/tray_figures.sh [BUILD]
# BUILD defaults to build/app (./dev build, an optimised build without sanitizers); it must hold
# vantrel, bench/fake_gitee_server and bench/tray_cache_writer. It runs in a network namespace of
# its own (unshare -n; root or user namespaces), apart from whatever else listens on the machine.
set -euo pipefail
self=$(realpath "$0")
cd "$(dirname "$self")/.."
source tools/headless_desktop.sh

if [[ "${1:-}" == "--inside" ]]; then
  shift
  exe=$1 server=$2 writer=$3 work=$4
  headless_desktop "$work"
  panel=$PANEL_PID
  cpu_ticks() {  # user + system time of a process and its descendants, in clock ticks
    local total=0
    for p in $(descendants "$1"); do
      total=$((total + $(awk '{print $14 + $15}' "/proc/$p/stat" 2>/dev/null || echo 0)))
    done
    echo "$total"
  }
  hz=$(getconf CLK_TCK)
  share() { awk -v t="$1" -v s="$2" -v hz="$hz" 'BEGIN { printf "%.2f %%", t / hz / s * 100 }'; }
  mb() { awk -v kb="$1" 'BEGIN { printf "%.1f MB", kb / 1024 }'; }
  stamp() { date +%s.%N; }
  since() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.0f ms", (b - a) * 1000 }'; }
  wait_for 20 has_owner org.kde.StatusNotifierWatcher
  sleep 2  # let the panel settle before timing the program

  # start SCENARIO [running]: the fake Gitee, the configuration folder and the program.
  start() {
    serve_items "$@"
    launch "$1"
  }
  # launch NAME: the program on the configuration folder as it is, its start timed from t0.
  launch() {
    dbus-monitor --session \
      "type='signal',interface='org.kde.StatusNotifierWatcher',member='StatusNotifierItemRegistered'" \
      >"$work/$1.monitor" 2>/dev/null &
    monitor=$!
    sleep 0.5
    t0=$(stamp)
    launch_program "$1"
  }
  # The time from t0 to the tray item's registration, as the watcher's signal was stamped.
  registered() {
    awk '/member=StatusNotifierItemRegistered/ {
      for (i = 1; i <= NF; i++) if ($i ~ /^time=/) { sub("time=", "", $i); print $i; exit } }' \
      "$work/$1.monitor"
  }
  tooltip() { item_tooltip "$service"; }
  shows() { tooltip | grep -q "$1"; }
  quit_program() {  # the menu's "退出"
    menu_click "$service" 退出
    local status=0
    wait "$pid" || status=$?
    echo "quit from the menu: exit status $status"
    kill "$monitor" 2>/dev/null || true
  }
  quit() {
    quit_program
    stop_fake_gitee
  }
  click() { item_activate "$service" 1100 12; }
  # Whether the panel shows its page: a pixel inside the first card (left edge, below the title
  # bar and the filter box) is no longer the page background the window is painted in, as this
  # server reports it ($background), nor black (a frame of the view before WebKit has drawn
  # anything, seen on some first clicks). Every colour judged is kept in seen, in order.
  panel_content() {
    local colour
    colour=$(pixel "$(panel_window)" 20 150)
    seen+=("${colour:-none}")
    [[ -n "$colour" && "$colour" != "$background" && "$colour" != "#000000" ]]
  }
  # The colours panel_content judged since the click, and whether it saw the background before
  # the content: if not, the content was drawn before the first look and the figure only says
  # that it took at most that long.
  judged() {
    local first=${seen[0]:-none}
    echo "  colours judged, one per screenshot: ${seen[*]}"
    if [[ "$first" != "$background" && "$first" != "#000000" ]]; then
      echo "  (the first screenshot already showed the content: the figure is an upper bound)"
    fi
  }

  # The page background (#1C1E22, the windows' colour until their page has drawn) as this server
  # and `pixel` report it: the root window painted in it and read back, at a corner no window
  # covers.
  xsetroot -solid '#1C1E22'
  background=$(pixel root 2 400)
  echo "the page background #1C1E22 read back from the root window: ${background:-nothing}"
  [[ -n "$background" ]] || exit 1

  echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg) ($(nproc) cores)"
  echo "== 3,000 items, all builds completed"
  start idle
  wait_for 30 shows "成功 3000"
  t_shown=$(stamp)
  cpu_shown=$(cpu_ticks "$pid")
  echo "start to tray item registered: $(since "$t0" "$(registered idle)")"
  echo "start to the cached state on the tray item: $(since "$t0" "$t_shown")" \
    "(CPU time of the program by then: $(awk -v t="$cpu_shown" -v hz="$hz" \
      'BEGIN { printf "%.0f ms", t / hz * 1000 }'))"
  wait_for 120 settled
  echo "requests of the start's full refresh: $(requests)"
  echo "memory, tray only: $(mb "$(pss_kb "$pid")")"
  r0=$(requests) p0=$(cpu_ticks "$pid") h0=$(cpu_ticks "$panel")
  sleep 60
  r1=$(requests) p1=$(cpu_ticks "$pid") h1=$(cpu_ticks "$panel")
  echo "idle 60 s: program $(share $((p1 - p0)) 60), tray host $(share $((h1 - h0)) 60)," \
    "requests $((r1 - r0))"

  t1=$(stamp)
  click
  wait_for 20 panel_visible
  echo "left click to the panel on screen (first): $(since "$t1" "$(stamp)")"
  seen=()
  wait_for 20 panel_content
  echo "left click to the panel's content drawn (first): $(since "$t1" "$(stamp)")"
  judged
  sleep 3
  echo "memory, panel opened once: $(mb "$(pss_kb "$pid")")"
  click
  wait_for 20 bash -c "! xdotool search --onlyvisible --name '^Vantrel\$' >/dev/null 2>&1"
  sleep 1
  t2=$(stamp)
  click
  wait_for 20 panel_visible
  echo "left click to the panel on screen (again): $(since "$t2" "$(stamp)")"
  seen=()
  wait_for 20 panel_content
  echo "left click to the panel's content drawn (again): $(since "$t2" "$(stamp)")"
  judged
  # What the click figures hold of the tools' own time: one bus call to the item and one search
  # that finds the panel, with nothing to wait for.
  t3=$(stamp)
  tooltip >/dev/null
  panel_visible
  echo "the measuring floor (one gdbus call and one xdotool search): $(since "$t3" "$(stamp)")"
  quit_program

  # The same folder again, the fake Gitee still serving: the program finds the record of what its
  # tray showed when it was quit (tray_state.yml) and shows it before the cache is read.
  echo "== 3,000 items again, with the tray's state record of the last run"
  launch again
  wait_for 30 shows "成功 3000"
  t_shown=$(stamp)
  echo "start to tray item registered: $(since "$t0" "$(registered again)")"
  echo "start to the last state on the tray item: $(since "$t0" "$t_shown")"
  quit

  echo "== 3,000 items, one build running (the icon blinks)"
  start running running
  wait_for 30 shows "运行中 1"
  wait_for 120 settled || true  # the running build is polled every few seconds
  p0=$(cpu_ticks "$pid") h0=$(cpu_ticks "$panel")
  sleep 20
  p1=$(cpu_ticks "$pid") h1=$(cpu_ticks "$panel")
  echo "blinking 20 s: program $(share $((p1 - p0)) 20), tray host $(share $((h1 - h0)) 20)"
  quit
  echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
  kill "$panel" 2>/dev/null || true
  exit 0
fi

build=$(realpath "${1:-build/app}")
work=$(mktemp -d /tmp/vantrel-tray-figures.XXXXXX)
trap 'rm -rf "$work"' EXIT
private_home "$work"
in_own_netns -- : xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" \
  dbus-run-session -- "$self" --inside "$build/vantrel" "$build/bench/fake_gitee_server" \
  "$build/bench/tray_cache_writer" "$work"
