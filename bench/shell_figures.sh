#!/usr/bin/env bash
# The shell's figures on a private display with a real tray host (xfce4-panel) and a private
# session bus: time from start to the tray item registered, time from a left click to the panel's
# page loaded (first time), and the memory of the program with all its processes (PSS from
# /proc/PID/smaps_rollup) with the tray only, after the panel was opened, and with all three
# windows opened. Optionally takes a screenshot of the open panel next to the tray.
#
#   bench/shell_figures.sh [--screenshot FILE] [DEMO]
# DEMO defaults to build/app/src/shell/gtk/vantrel-shell-demo (./dev build builds it). Measure an
# optimised build without sanitizers.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/headless_desktop.sh

if [[ "${1:-}" == "--inside" ]]; then
  shift
  demo=$1 shot=$2 work=$3
  log="$work/demo.log"
  headless_desktop "$work"
  sleep 2  # let the panel settle before timing the program

  breakdown() {  # one line per process: name and PSS
    local pids=("$1") i=0
    while ((i < ${#pids[@]})); do
      local p=${pids[$i]}
      i=$((i + 1))
      printf '    %-24s %s\n' "$(cat /proc/"$p"/comm 2>/dev/null)" \
        "$(mb "$(awk '/^Pss:/ {print $2}' "/proc/$p/smaps_rollup" 2>/dev/null || echo 0)")"
      for c in $(cat /proc/"$p"/task/*/children 2>/dev/null); do pids+=("$c"); done
    done
  }
  mb() { awk -v kb="$1" 'BEGIN { printf "%.1f MB", kb / 1024 }'; }
  stamp() { date +%s.%N; }
  since() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.0f ms", (b - a) * 1000 }'; }
  moment() { grep -m1 "^$1" "$log" | awk '{print $NF}'; }

  t0=$(stamp)
  "$demo" 2>"$log" &
  pid=$!
  wait_for 20 grep -q '^tray-registered' "$log"
  echo "start to tray item registered: $(since "$t0" "$(moment tray-registered)")" \
    "(main() entered after $(since "$t0" "$(moment started)"))"
  sleep 3
  echo "memory, tray only (no window opened yet): $(mb "$(pss_kb "$pid")")"

  service="org.kde.StatusNotifierItem-$pid-1"
  t1=$(stamp)
  gdbus call --session --dest "$service" --object-path /StatusNotifierItem \
    --method org.kde.StatusNotifierItem.Activate 1100 12 >/dev/null
  wait_for 20 grep -q '^page-called panel' "$log"
  echo "left click to the panel's page loaded: $(since "$t1" "$(moment 'page-called panel')")"
  sleep 3
  echo "memory, panel opened once: $(mb "$(pss_kb "$pid")")"
  breakdown "$pid"
  if [[ -n "$shot" ]]; then import -window root "$shot"; fi

  # The menu's "设置…" and "关于我们" entries (ids from the menu's layout).
  layout=$(gdbus call --session --dest "$service" --object-path /MenuBar \
    --method com.canonical.dbusmenu.GetLayout -- 0 -1 '[]')
  for label in "设置…" "关于我们"; do
    id=$(grep -o "([0-9]*, {[^}]*'label': <'$label'>" <<<"$layout" | grep -o '^([0-9]*' | tr -d '(')
    gdbus call --session --dest "$service" --object-path /MenuBar \
      --method com.canonical.dbusmenu.Event "$id" clicked '<0>' 0 >/dev/null
  done
  sleep 5
  echo "memory, all three windows opened: $(mb "$(pss_kb "$pid")")"
  breakdown "$pid"
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  exit 0
fi

shot=""
if [[ "${1:-}" == "--screenshot" ]]; then
  shot=$(realpath -m "$2")
  shift 2
fi
demo=$(realpath "${1:-build/app/src/shell/gtk/vantrel-shell-demo}")
work=$(mktemp -d /tmp/vantrel-figures.XXXXXX)
trap 'rm -rf "$work"' EXIT
headless_run "$work" "$0" --inside "$demo" "$shot" "$work"
