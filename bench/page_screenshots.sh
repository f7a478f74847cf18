#!/usr/bin/env bash
# The screenshots of the three windows (docs/panel.png, docs/panel-cards.png further down the
# panel, docs/settings.png, docs/about.png): the real pages in the program over the fake Gitee
# with a small lifelike organisation (builds in every state, a running one with its stages, a
# pull request's build, a muted pipeline, a repository the pipeline service does not know, a
# token this machine can no longer read, a history folded out, a card's notification menu open;
# settings signed in with repositories, patterns and their preview), each window on a private
# display of its own.
#
#   bench/page_screenshots.sh [BUILD_DIR] [OUT_DIR]
# BUILD_DIR defaults to build/test (configured with the tests; the target
# vantrel-page-screenshots is built here), OUT_DIR to docs.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/test}
out=$(realpath "${2:-docs}")

cmake --build "$build" --target vantrel-page-screenshots
for window in Panel Settings About; do
  VANTREL_SCREENSHOT_DIR="$out" TZ=Asia/Shanghai src/shell/gtk/run_display_test.sh \
    "$build/tests/pages/vantrel-page-screenshots" --gtest_filter="PageScreenshots.$window"
done
