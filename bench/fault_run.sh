#!/usr/bin/env bash
# The fault run: the program against the Gitee simulator (tools/gitee-sim/demo.yml) with 20 % of
# the requests faulted — 5xx answers, connections closed without an answer, answers 3 s late — on
# a private display with xfce4-panel as tray host, a full refresh ("立即刷新") every 30 s besides
# the polls of running builds. Then the faults stop and one more refresh runs. It reports:
#   - whether the program ran to the end and quit through its menu with status 0, and any report of
#     AddressSanitizer or UndefinedBehaviorSanitizer (a sanitized build);
#   - every change of the matched cache seen (polled every 50 ms) read back with the program's own
#     reader, and the ones that did not read;
#   - the items in error at the end (every item must have recovered);
#   - the program's memory (PSS of it and its processes) each minute;
#   - the simulator's requests and faults.
#
#   bench/fault_run.sh [BUILD] [MINUTES]
# BUILD defaults to build/test (ASan + UBSan); it must hold vantrel, tools/gitee-sim/gitee-sim and
# tools/gitee-sim/matched-cache-check. MINUTES defaults to 10. Not part of ./dev test. The program
# takes its single-instance lock in the run's own runtime folder, so it runs beside any other
# instance.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/headless_desktop.sh

if [[ "${1:-}" == "--inside" ]]; then
  build=$2 work=$3 minutes=$4
  check="$build/tools/gitee-sim/matched-cache-check"
  headless_desktop "$work/home"

  "$build/tools/gitee-sim/gitee-sim" --scenario tools/gitee-sim/demo.yml --fault-rate 0.2 \
    --faults 5xx,reset,slow --slow 3000 --seed 1 >"$work/sim.out" 2>"$work/sim.log" &
  sim=$!
  wait_for 10 grep -q 'listening on' "$work/sim.out"
  url=$(grep -o 'http://[^ ]*' "$work/sim.out")
  mkdir -p "$work/config"
  chmod 700 "$work/config"
  sed "s#SIM_URL#$url#g" tools/gitee-sim/demo-config.yml |
    awk '/- owner: acme/ { held = $0; next }
         held != "" { if ($0 !~ /repo: ghost/) { print held; print } held = ""; next }
         { print }' >"$work/config/config.yml"  # every repository but the one that 404s

  # A smaller quarantine than ASan's 256 MB, so that memory that stays is the program's own.
  ASAN_OPTIONS="detect_leaks=0:quarantine_size_mb=16:log_path=$work/asan" \
    UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:log_path=$work/ubsan" \
    VANTREL_CONFIG_DIR="$work/config" GITEE_TOKEN=demo-token \
    "$build/vantrel" 2>"$work/vantrel.log" &
  pid=$!
  service=$(item_service "$pid")
  wait_for 60 has_owner "$service"

  cache="$work/config/matched_repos.yml"
  (
    last="" writes=0 unreadable=0
    while kill -0 "$pid" 2>/dev/null; do
      now=$(stat -c %i "$cache" 2>/dev/null || true)  # a new file at every atomic replace
      if [[ -n "$now" && "$now" != "$last" ]]; then
        last=$now
        writes=$((writes + 1))
        if ! "$check" "$work/config" >"$work/check.last" 2>&1; then
          unreadable=$((unreadable + 1))
          cp "$work/check.last" "$work/unreadable.$unreadable.txt"
        fi
        echo "$writes $unreadable" >"$work/cache-watch"
      fi
      sleep 0.05
    done
  ) &
  watcher=$!

  pss_mb() { awk -v kb="$(pss_kb "$1")" 'BEGIN { printf "%.1f", kb / 1024 }'; }
  sim_call() {  # sim_call METHOD PATH: the body of the simulator's answer (bash's own TCP)
    exec 3<>"/dev/tcp/127.0.0.1/${url##*:}"
    printf '%s %s HTTP/1.0\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n\r\n' "$1" "$2" >&3
    sed '1,/^\r$/d' <&3
    exec 3<&-
  }

  echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg) ($(nproc) cores)"
  memory=()
  for ((second = 0; second < minutes * 60; second += 30)); do
    ((second % 60 == 0)) && memory+=("$(pss_mb "$pid")")
    kill -0 "$pid" 2>/dev/null || break
    menu_click "$service" "立即刷新" || echo "refresh at ${second} s: the menu did not answer"
    sleep 30
  done
  memory+=("$(pss_mb "$pid")")
  echo "memory (MB, PSS of the program and its processes, each minute): ${memory[*]}"
  stats=$(sim_call GET /_sim/stats)

  sim_call POST "/_sim/faults?rate=0" >/dev/null
  sleep 5  # requests delayed by a fault end
  menu_click "$service" "立即刷新" || true
  recovered() { "$check" "$work/config" | grep -q ' error 0 ' && item_tooltip "$service" | grep -q '成功'; }
  if wait_for 60 recovered; then
    echo "after the faults stopped and one refresh: $("$check" "$work/config")"
  else
    echo "NOT RECOVERED within 60 s: $("$check" "$work/config")"
  fi
  echo "tooltip: $(item_tooltip "$service" | grep -o "Vantrel[^']*" | head -1)"

  status="crashed or killed"
  if kill -0 "$pid" 2>/dev/null; then
    menu_click "$service" "退出" || true
    code=0
    wait "$pid" || code=$?
    status="quit from the menu, exit status $code"
  fi
  wait "$watcher" 2>/dev/null || true
  read -r writes unreadable <"$work/cache-watch"
  echo "program: $status"
  echo "matched cache: $writes changes seen, $unreadable not readable"
  shopt -s nullglob
  local_reports=("$work"/asan.* "$work"/ubsan.*)
  echo "sanitizer reports: ${#local_reports[@]}"
  for f in "${local_reports[@]}"; do head -30 "$f"; done
  echo "simulator (before the faults stopped): $stats"
  kill -TERM "$sim"
  wait "$sim" 2>/dev/null || true
  kill "$PANEL_PID" 2>/dev/null || true
  exit 0
fi

build=$(realpath "${1:-build/test}")
minutes=${2:-10}
work=$(mktemp -d /tmp/vantrel-fault-run.XXXXXX)
echo "fault run: $minutes min, work folder $work"
headless_run "$work/home" "$0" --inside "$build" "$work" "$minutes"
