#!/bin/sh
# installed_check.sh [PROGRAM]   (default /usr/bin/vantrel; run after installing the package)
# Checks an installed program: -version answers, and when its first window is shown it loads the
# GTK and web modules of its installed layout (<prefix>/lib/vantrel/vantrel-gtk.so and
# vantrel-web.so beside <prefix>/bin).
# The window: on a private X server and session bus without a tray host, the program shows the
# panel as an ordinary window after 5 s. The dynamic loader's own log (LD_DEBUG=files) tells which
# module file was opened. Runs in a network namespace of its own when it can (root), so the
# single-instance port of a running Vantrel does not stop it; the configuration folder is a
# temporary one, so the user's is never touched.
set -eu
program=${1:-/usr/bin/vantrel}
modules=$(dirname "$(dirname "$program")")/lib/vantrel
fail() { echo "FAIL: $*" >&2; exit 1; }

version=$("$program" -version)
echo "$program -version: $version"
case "$version" in vantrel\ v*) ;; *) fail "unexpected -version output" ;; esac

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
netns=""
[ "$(id -u)" -eq 0 ] && unshare -n true 2>/dev/null && netns="unshare -n"
# The program runs 20 s: the panel appears after 5 s and its page loads in the web process.
status=0
HOME="$work" VANTREL_CONFIG_DIR="$work/config" XDG_CONFIG_HOME="$work/xdg" GITEE_TOKEN= \
  LD_DEBUG=files LD_DEBUG_OUTPUT="$work/ld" \
  $netns xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- \
  timeout -s INT 20 "$program" >"$work/out" 2>&1 || status=$?
echo "program ended with status $status; its output:"
sed 's/^/  | /' "$work/out"
grep -q 'cannot load the \(GTK\|web\) module' "$work/out" && fail "the program did not load its modules"
for name in vantrel-gtk.so vantrel-web.so; do
  module="$modules/$name"
  loaded=$(cat "$work"/ld.* | grep -h -F "$name" | grep 'dynamically loaded\|calling init' |
    sed 's/^[[:space:]]*[0-9]*:[[:space:]]*//' | sort -u)
  echo "loader log for $name:"
  printf '%s\n' "$loaded" | sed 's/^/  | /'
  printf '%s\n' "$loaded" | grep -q "^file=$module .*dynamically loaded by " ||
    fail "$module was not the module loaded"
  others=$(printf '%s\n' "$loaded" | grep -o "file=[^ ]*$name" | grep -v "file=$module$" || true)
  [ -z "$others" ] || fail "another module was loaded: $others"
done
echo "PASS: $program loads $modules/vantrel-gtk.so and $modules/vantrel-web.so"
