#!/usr/bin/env bash
# Runs a test program on a private X server (Xvfb, 1280 × 800) with openbox as window manager,
# in an isolated environment: its own HOME and XDG folders, no session bus (tests that need D-Bus
# start a private one themselves), no accessibility bus. Listing the tests needs no display.
# LeakSanitizer is off: GTK, fontconfig and WebKit keep caches for the life of the process.
# The X server picks a free display number itself (-displayfd), so that tests run side by side.
#
#   run_display_test.sh PROGRAM [ARGS...]
set -euo pipefail

for arg in "$@"; do
  if [[ "$arg" == --gtest_list_tests ]]; then exec "$@"; fi
done

root=$(mktemp -d /tmp/vantrel-display.XXXXXX)
xvfb="" wm=""
# The clean-up never decides the test's status. The folders go last: the test's web processes end
# a moment after it (they see its socket close) and may still write their caches meanwhile, so
# that a single removal can meet a folder that fills again ("Directory not empty").
cleanup() {
  [[ -n "$wm" ]] && kill "$wm" 2>/dev/null && { wait "$wm" 2>/dev/null || true; }
  [[ -n "$xvfb" ]] && kill "$xvfb" 2>/dev/null && { wait "$xvfb" 2>/dev/null || true; }
  for _ in $(seq 1 100); do
    rm -rf "$root" 2>/dev/null && return 0
    sleep 0.05
  done
  echo "run_display_test.sh: $root is left behind: something still writes into it" >&2
  return 0
}
trap cleanup EXIT
mkdir -p "$root/cache" "$root/data" "$root/config" "$root/runtime"
chmod 700 "$root/runtime"

# Waits up to 20 s for a file to have content.
wait_for_file() {
  for _ in $(seq 1 400); do
    [[ -s "$1" ]] && return 0
    sleep 0.05
  done
  return 1
}

Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$root/display" 2>"$root/xvfb.log" &
xvfb=$!
if ! wait_for_file "$root/display"; then
  echo "run_display_test.sh: Xvfb did not start" >&2
  cat "$root/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$(head -n1 "$root/display")"

export HOME="$root" XDG_CACHE_HOME="$root/cache" XDG_DATA_HOME="$root/data"
export XDG_CONFIG_HOME="$root/config" XDG_RUNTIME_DIR="$root/runtime"
export DBUS_SESSION_BUS_ADDRESS=disabled: NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory
export MESA_SHADER_CACHE_DISABLE=true LIBGL_ALWAYS_SOFTWARE=1
# WebKit's renderer switch, which the program sets first thing in main() (SetWebRendererSwitch):
# the tests that make the shell without main() run as the program does.
export WEBKIT_DISABLE_DMABUF_RENDERER="${WEBKIT_DISABLE_DMABUF_RENDERER:-1}"
export ASAN_OPTIONS="abort_on_error=1:${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"

openbox --sm-disable --startup "touch $root/wm-ready" >"$root/openbox.log" 2>&1 &
wm=$!
for _ in $(seq 1 400); do
  [[ -e "$root/wm-ready" ]] && break
  sleep 0.05
done
if [[ ! -e "$root/wm-ready" ]]; then
  echo "run_display_test.sh: openbox did not start" >&2
  cat "$root/openbox.log" >&2
  exit 1
fi

# One run, never repeated: a sanitizer report ends the program with status 134 (abort_on_error),
# and a second run could hide it. A program that has not ended after 130 s is stopped, after its
# threads' stacks are printed, so that a hang shows where it waits.
"$@" &
test_pid=$!
if ! timeout 130 tail --pid="$test_pid" -s 0.1 -f /dev/null; then
  echo "run_display_test.sh: the test program did not end within 130 s; its threads:" >&2
  gdb -p "$test_pid" -batch -ex "thread apply all bt" >&2 2>&1 || true
  kill -KILL "$test_pid" 2>/dev/null || true
fi
status=0
wait "$test_pid" || status=$?
if [[ $status -ne 0 ]]; then
  echo "run_display_test.sh: status $status on display $DISPLAY; the X server's log:" >&2
  cat "$root/xvfb.log" >&2
fi
exit "$status"
