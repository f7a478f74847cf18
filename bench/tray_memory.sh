#!/usr/bin/env bash
# The tray application's memory over a long run: the real program on a private display with a
# real tray host (xfce4-panel) and a private session bus, watching 3,000 items (600 repositories ×
# 5 branches) of the fake Gitee in a process of its own, started from a cache of all of them, with
# one build running the whole time (polled every 10 s, the icon blinking) and no window opened.
# After the start's full refresh it reads the program's PSS once a minute for MINUTES minutes and
# asks for a full refresh from the menu ("立即刷新") every REFRESH minutes, right after a reading,
# so that every refresh is followed by a reading a minute later. It prints every reading (PSS of
# the program, and its anonymous memory) with the load average of the moment, then min / median /
# max of the readings.
#
#   bench/tray_memory.sh [BUILD] [MINUTES] [REFRESH]
# BUILD defaults to build/app (an optimised build without sanitizers) and must hold vantrel,
# bench/fake_gitee_server and bench/tray_cache_writer; MINUTES defaults to 60, REFRESH to 15.
# PROGRAM_ENV, when set, is a list of NAME=VALUE words put in the program's environment alone
# (e.g. PROGRAM_ENV=GLIBC_TUNABLES=glibc.malloc.arena_max=1 to compare allocator settings).
# It runs in a network namespace of its own (unshare -n; root or user namespaces).
set -euo pipefail
self=$(realpath "$0")
cd "$(dirname "$self")/.."
source tools/headless_desktop.sh

if [[ "${1:-}" == "--inside" ]]; then
  shift
  exe=$1 server=$2 writer=$3 work=$4 minutes=$5 every=$6
  headless_desktop "$work"
  panel=$PANEL_PID
  mb() { awk -v kb="$1" 'BEGIN { printf "%.1f", kb / 1024 }'; }
  # The program's anonymous memory (its heap, thread stacks and other memory of no file), in kB:
  # what malloc keeps or gives back, unlike the shared libraries' part of PSS, which also moves
  # with whatever else maps them.
  anon_kb() { awk '/^Anonymous:/ { print $2 }' "/proc/$1/smaps_rollup"; }
  load() { cut -d' ' -f1 /proc/loadavg; }
  # The start's full refresh is over when the requests have stopped but for the running build's
  # polls (one every 10 s).
  refresh_over() {
    local before
    before=$(requests)
    sleep 2
    (($(requests) - before < 3))
  }
  sleep 2  # let the panel settle before starting the program

  start_fake_gitee 600 5 20 running
  cfg="$work/program"
  mkdir -p "$cfg"
  "$writer" "$cfg" "http://127.0.0.1:$port" 600 5
  # shellcheck disable=SC2086  # PROGRAM_ENV is a list of words
  env ${PROGRAM_ENV:-} VANTREL_CONFIG_DIR="$cfg" GITEE_TOKEN=tok "$exe" 2>"$work/program.log" &
  pid=$!
  service=$(item_service "$pid")
  wait_for 30 bash -c "gdbus call --session --dest $service --object-path /StatusNotifierItem \
    --method org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierItem ToolTip 2>/dev/null |
    grep -q '运行中 1'"
  wait_for 180 refresh_over
  echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg) ($(nproc) cores)"
  echo "${PROGRAM_ENV:+program environment: $PROGRAM_ENV}"
  echo "requests of the start's full refresh: $(requests)"
  echo "minute PSS_MB anonymous_MB load1 (R: a full refresh asked right after this reading)"
  readings=()
  anons=()
  loads=()
  for ((minute = 0; minute <= minutes; minute++)); do
    if ((minute > 0)); then sleep 60; fi
    kb=$(pss_kb "$pid")
    readings+=("$(mb "$kb")")
    anons+=("$(mb "$(anon_kb "$pid")")")
    loads+=("$(load)")
    mark=""
    if ((minute > 0 && minute < minutes && minute % every == 0)); then
      menu_click "$service" 立即刷新
      mark=" R"
    fi
    echo "$minute ${readings[-1]} ${anons[-1]} ${loads[-1]}$mark"
  done
  echo "requests in all: $(requests)"
  summary() {  # summary VALUES...: min / median / max
    printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END {
      m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
      printf "min %s / median %s / max %s (%d readings)\n", v[1], m, v[NR], NR }'
  }
  echo "PSS, MB: $(summary "${readings[@]}")"
  echo "anonymous memory, MB: $(summary "${anons[@]}")"
  echo "load average (1 min) at the readings: $(summary "${loads[@]}")"
  menu_click "$service" 退出
  status=0
  wait "$pid" || status=$?
  echo "quit from the menu: exit status $status"
  stop_fake_gitee
  kill "$panel" 2>/dev/null || true
  exit 0
fi

build=$(realpath "${1:-build/app}")
work=$(mktemp -d /tmp/vantrel-tray-memory.XXXXXX)
trap 'rm -rf "$work"' EXIT
private_home "$work"
in_own_netns -- : xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" \
  dbus-run-session -- "$self" --inside "$build/vantrel" "$build/bench/fake_gitee_server" \
  "$build/bench/tray_cache_writer" "$work" "${2:-60}" "${3:-15}"
