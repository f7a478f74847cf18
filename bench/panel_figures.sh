#!/usr/bin/env bash
# The panel's figures in WebKit with 3,000 items (bench/panel_figures.cc), on a private X
# server. Run from the repository after ./dev build (build/app, optimised):
#   bench/panel_figures.sh [SCREENSHOT_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
app="${APP_DIR:-$here/build/app}"
cmake --build "$app" --target panel_figures >/dev/null
if [[ $# -gt 0 ]]; then
  mkdir -p "$1"
  export PANEL_SCREENSHOT_DIR=$(cd "$1" && pwd)
fi
TZ="${TZ:-Asia/Shanghai}" "$here/src/shell/gtk/run_display_test.sh" "$app/frontend/panel_figures"
