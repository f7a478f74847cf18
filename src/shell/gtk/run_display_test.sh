#!/usr/bin/env bash
# Runs a test program on a private X server (Xvfb, 1280 × 800) with openbox as window manager,
# in an isolated environment: its own HOME and XDG folders, no session bus (tests that need D-Bus
# start a private one themselves), no accessibility bus. Listing the tests needs no display.
# LeakSanitizer is off: GTK, fontconfig and WebKit keep caches for the life of the process.
#
#   run_display_test.sh PROGRAM [ARGS...]
set -euo pipefail

if [[ "${1:-}" == "--inside" ]]; then
  shift
  ready="$VANTREL_TEST_HOME/wm-ready"
  openbox --sm-disable --startup "touch $ready" >"$VANTREL_TEST_HOME/openbox.log" 2>&1 &
  wm=$!
  for _ in $(seq 1 400); do  # up to 20 s for the window manager to be ready
    [[ -e "$ready" ]] && break
    sleep 0.05
  done
  if [[ ! -e "$ready" ]]; then
    echo "run_display_test.sh: openbox did not start" >&2
    cat "$VANTREL_TEST_HOME/openbox.log" >&2
    kill "$wm" 2>/dev/null || true
    exit 1
  fi
  status=0
  "$@" || status=$?
  kill "$wm" 2>/dev/null || true
  wait "$wm" 2>/dev/null || true
  exit "$status"
fi

for arg in "$@"; do
  if [[ "$arg" == --gtest_list_tests ]]; then exec "$@"; fi
done

root=$(mktemp -d /tmp/vantrel-display.XXXXXX)
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/cache" "$root/data" "$root/config" "$root/runtime"
chmod 700 "$root/runtime"
export VANTREL_TEST_HOME="$root"
export HOME="$root" XDG_CACHE_HOME="$root/cache" XDG_DATA_HOME="$root/data"
export XDG_CONFIG_HOME="$root/config" XDG_RUNTIME_DIR="$root/runtime"
export DBUS_SESSION_BUS_ADDRESS=disabled: NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory
export MESA_SHADER_CACHE_DISABLE=true LIBGL_ALWAYS_SOFTWARE=1
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1"
xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" "$0" --inside "$@"
