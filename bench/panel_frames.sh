#!/usr/bin/env bash
# The panel's frames from a click on the tray icon until its first card is drawn, judged one by
# one: only the page background, the loading page and the content may show (no black, white,
# empty or partly drawn frame, no other colour). The real program runs as bench/tray_figures.sh
# runs it: a private Xvfb with xfce4-panel as tray host and a private session bus, 3,000 items
# (600 repositories × 5 branches) of the fake Gitee (20 ms per request) started from a cache of
# all of them. In each of RUNS starts (default 3), once the start's full refresh is over, the
# tray item is clicked (its Activate, as the host sends it) and bench/frame_capture captures the
# panel's area every few ms until the first card shows: the first open; then the panel is hidden
# and opened again: a later open.
#
#   bench/panel_frames.sh [BUILD] [RUNS]
# BUILD defaults to build/app; it must hold vantrel, bench/fake_gitee_server,
# bench/tray_cache_writer and bench/frame_capture. The frames (PNG) and each open's index.txt
# (time since the click, verdict, picture) go to a folder the script prints, kept after it ends
# (FRAMES_DIR names it). Exit status 1 when any frame was something else, 2 when a capture saw no
# content in time.
#
# The root window is painted in a colour no page uses (#5A7A9A) while the frames are taken, so
# that a window that shows what lies under it (mapped before it drew anything) is seen as such.
# The page colours are compared as the X server stores them: each is painted on the root window
# and read back first.
set -euo pipefail
self=$(realpath "$0")
cd "$(dirname "$self")/.."
source tools/headless_desktop.sh

if [[ "${1:-}" == "--inside" ]]; then
  shift
  build=$1 runs=$2 frames=$3 work=$4
  exe=$build/vantrel server=$build/bench/fake_gitee_server writer=$build/bench/tray_cache_writer
  capture=$build/bench/frame_capture
  headless_desktop "$work"
  sleep 2  # let the panel settle

  # The colour as the server stores it: painted on the root and read back where no window is.
  stored() {
    xsetroot -solid "$1"
    "$capture" pixel 2 400
  }
  background=$(stored '#1C1E22')
  card=$(stored '#26292F')
  xsetroot -solid '#5A7A9A'
  echo "page background #1C1E22 stored as $background, card #26292F as $card"
  echo "frames in $frames"

  load() { cut -d' ' -f1-3 /proc/loadavg; }
  # open NAME: clicks the tray item and captures the panel until its first card shows.
  open() {
    local status=0
    echo "$1 (load $(load)):"
    "$capture" capture "$frames/$1" Vantrel "$background" "$card" 20 -- \
      bash -c "source bench/tray_session.sh && item_activate $service 1100 12" || status=$?
    ((status > failed)) && failed=$status
    return 0
  }

  start_fake_gitee 600 5 20
  failed=0
  for run in $(seq 1 "$runs"); do
    cfg="$work/run$run"
    mkdir -p "$cfg"
    "$writer" "$cfg" "http://127.0.0.1:$port" 600 5
    VANTREL_CONFIG_DIR="$cfg" GITEE_TOKEN=tok "$exe" 2>"$work/run$run.log" &
    pid=$!
    service=$(item_service "$pid")
    wait_for 30 bash -c "gdbus call --session --dest '$service' --object-path /StatusNotifierItem \
      --method org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierItem ToolTip 2>/dev/null |
      grep -q '成功 3000'"
    wait_for 120 settled
    open "run$run-first"
    sleep 2
    item_activate "$service" 1100 12  # hides it
    wait_for 20 bash -c "! xdotool search --onlyvisible --name '^Vantrel\$' >/dev/null 2>&1"
    sleep 1
    open "run$run-later"
    menu_click "$service" 退出
    status=0
    wait "$pid" || status=$?
    echo "run $run: quit from the menu, exit status $status"
  done
  stop_fake_gitee
  echo "load average at the end: $(load)"
  kill "$PANEL_PID" 2>/dev/null || true
  exit "$failed"
fi

build=$(realpath "${1:-build/app}")
runs=${2:-3}
frames=${FRAMES_DIR:-$(mktemp -d /tmp/vantrel-panel-frames.XXXXXX)}
mkdir -p "$frames"
work=$(mktemp -d /tmp/vantrel-panel-frames-work.XXXXXX)
trap 'rm -rf "$work"' EXIT
private_home "$work"
status=0
in_own_netns -- : xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" \
  dbus-run-session -- "$self" --inside "$build" "$runs" "$frames" "$work" || status=$?
case $status in
  0) echo "every frame was the background, the loading page or the content" ;;
  1) echo "FAILED: some frames were something else (see the index.txt files in $frames)" ;;
  *) echo "FAILED: a capture saw no content in time, or the run broke (status $status)" ;;
esac
exit "$status"
