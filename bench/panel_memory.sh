#!/usr/bin/env bash
# The memory the panel costs and gives back: the real program on a private display with a real
# tray host (xfce4-panel) and a private session bus, watching 3,000 items (600 repositories × 5
# branches) of the fake Gitee, started from a cache of all of them (the launch of
# tray_figures.sh). It prints the PSS of the program and of every process it started (WebKit's web
# and network processes), each apart and in all:
#   - with the tray only, once the start's full refresh is over;
#   - with the panel open (left click, its content drawn, 5 s later), with where the program's own
#     part goes (its mappings grouped: heap and other anonymous memory, each library);
#   - 4 min 50 s after the panel was hidden (WebKit's processes must still run: the release waits
#     the full 5 minutes);
#   - 5 min 10 s after it was hidden, on the program's own (real) clock: WebKit's web and network
#     processes must be gone;
# and then the click that opens the panel again to its window on screen and its content drawn.
# A check that fails (the processes still running at 5 min 10 s, or gone before 5 minutes, or a
# panel that does not show again) is said as "CHECK FAILED: ..." and the script exits with status 1.
#
#   bench/panel_memory.sh [BUILD]
# PROGRAM_ENV, when set, is a list of NAME=VALUE words put in the program's environment alone.
# BUILD defaults to build/app (./dev build, an optimised build without sanitizers); it must hold
# vantrel, bench/fake_gitee_server and bench/tray_cache_writer. It runs in a network namespace of
# its own (unshare -n; root or user namespaces). It takes about 7 minutes.
set -euo pipefail
self=$(realpath "$0")
cd "$(dirname "$self")/.."
source tools/headless_desktop.sh

if [[ "${1:-}" == "--inside" ]]; then
  shift
  exe=$1 server=$2 writer=$3 work=$4
  headless_desktop "$work"
  panel=$PANEL_PID
  failed=0
  check_failed() {
    echo "CHECK FAILED: $*"
    failed=1
  }
  mb() { awk -v kb="$1" 'BEGIN { printf "%.1f MB", kb / 1024 }'; }
  stamp() { date +%s.%N; }
  since() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.0f ms", (b - a) * 1000 }'; }
  shows() { item_tooltip "$service" | grep -q "$1"; }
  click() { item_activate "$service" 1100 12; }
  # The program's WebKit processes still running (web, network), as "NAME PID" lines.
  webkit_processes() {
    local p name
    for p in $(descendants "$pid"); do
      [[ "$p" == "$pid" ]] && continue
      name=$(cat "/proc/$p/comm" 2>/dev/null) || continue
      [[ "$(awk '{print $3}' "/proc/$p/stat" 2>/dev/null)" == Z ]] && continue  # ended
      [[ "$name" == WebKit* ]] && echo "$name $p"
    done
    return 0
  }
  # memory LABEL: the PSS of the program and of each process it started, and the sum.
  memory() {
    local own anon parts="" p name kb
    own=$(awk '/^Pss:/ {print $2}' "/proc/$pid/smaps_rollup")
    anon=$(awk '/^Anonymous:/ {print $2}' "/proc/$pid/smaps_rollup")
    for p in $(descendants "$pid"); do
      [[ "$p" == "$pid" ]] && continue
      name=$(cat "/proc/$p/comm" 2>/dev/null) || continue
      kb=$(awk '/^Pss:/ {print $2}' "/proc/$p/smaps_rollup" 2>/dev/null) || continue
      parts+=", $name $(mb "$kb")"
    done
    echo "memory, $1: $(mb "$(pss_kb "$pid")") in all (program $(mb "$own"), of which" \
      "anonymous $(mb "$anon")$parts)"
  }
  # Where the program's own PSS goes: its mappings grouped by file (anonymous memory by kind),
  # the largest first.
  program_mappings() {
    awk '
      /^[0-9a-f]+-[0-9a-f]+ / { name = (NF >= 6) ? $6 : "[anonymous]"; next }
      /^Pss:/ { pss[name] += $2 }
      END { for (n in pss) if (pss[n] >= 512) printf "%8.1f MB  %s\n", pss[n] / 1024, n }
    ' "/proc/$pid/smaps" | sort -rn | head -"${1:-15}"
  }
  # Whether the panel shows content other than its background: a pixel inside the first card
  # differs from the page background (read back from the root window painted in it) and is not
  # black.
  panel_content() {
    local colour
    colour=$(pixel "$(panel_window)" 20 150)
    [[ -n "$colour" && "$colour" != "$background" && "$colour" != "#000000" ]]
  }
  panel_hidden() { ! panel_visible; }
  xsetroot -solid '#1C1E22'
  background=$(pixel root 2 400)
  [[ -n "$background" ]] || exit 1
  wait_for 20 has_owner org.kde.StatusNotifierWatcher
  sleep 2

  echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg) ($(nproc) cores)"
  serve_items program
  launch_program program
  wait_for 30 shows "成功 3000"
  wait_for 120 settled
  sleep 3
  memory "tray only"

  t1=$(stamp)
  click
  wait_for 20 panel_visible
  wait_for 30 panel_content
  echo "left click to the panel's content drawn (first): $(since "$t1" "$(stamp)")"
  sleep 5
  memory "panel open"
  echo "the program's own PSS by mapping, panel open:"
  program_mappings 15
  echo "WebKit processes with the panel open: $(webkit_processes | tr '\n' ' ')"
  [[ -n "$(webkit_processes)" ]] || check_failed "no WebKit process with the panel open"

  click
  wait_for 20 panel_hidden
  hidden=$SECONDS
  echo "load average when the panel hid: $(cut -d' ' -f1-3 /proc/loadavg)"
  sleep $((290 - (SECONDS - hidden)))
  memory "4 min 50 s after the panel hid"
  running=$(webkit_processes | tr '\n' ' ')
  echo "WebKit processes 4 min 50 s after the panel hid: ${running:-none}"
  [[ -n "$running" ]] || check_failed "WebKit's processes ended before the 5 minutes were up"
  sleep $((310 - (SECONDS - hidden)))
  memory "5 min 10 s after the panel hid"
  running=$(webkit_processes | tr '\n' ' ')
  echo "WebKit processes 5 min 10 s after the panel hid: ${running:-none}"
  [[ -z "$running" ]] || check_failed "WebKit's processes still run 5 min 10 s after the last window hid: $running"
  echo "the program's own PSS by mapping, released:"
  program_mappings 10

  t2=$(stamp)
  click
  wait_for 20 panel_visible || check_failed "the panel did not show again"
  echo "left click to the panel on screen (after the release): $(since "$t2" "$(stamp)")"
  wait_for 30 panel_content || check_failed "the panel's content was not drawn again"
  echo "left click to the panel's content drawn (after the release): $(since "$t2" "$(stamp)")"
  echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
  menu_click "$service" 退出
  status=0
  wait "$pid" || status=$?
  echo "quit from the menu: exit status $status"
  stop_fake_gitee
  kill "$panel" 2>/dev/null || true
  exit "$failed"
fi

build=$(realpath "${1:-build/app}")
work=$(mktemp -d /tmp/vantrel-panel-memory.XXXXXX)
trap 'rm -rf "$work"' EXIT
private_home "$work"
in_own_netns -- : xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" \
  dbus-run-session -- "$self" --inside "$build/vantrel" "$build/bench/fake_gitee_server" \
  "$build/bench/tray_cache_writer" "$work"
