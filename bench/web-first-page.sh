#!/usr/bin/env bash
# The first web page of a run beside later ones, in a real window under Xvfb:
# time from the tap to the page's first paint, the main loop's longest
# stand-still, black frames and whether the window kept its id; once with the
# engine cold and once readied while idle, as the player does for apps with pages.
#
#   bench/web-first-page.sh [BUILD_DIR] [OPENS]
set -euo pipefail
build=${1:-build}
opens=${2:-4}
cmake --build "$build" --target web_first_page >/dev/null
for mode in cold --prepare; do
  if [ "$mode" = cold ]; then echo "engine cold:"; mode=""; else echo "engine readied while idle:"; fi
  QTWEBENGINE_DISABLE_SANDBOX=${QTWEBENGINE_DISABLE_SANDBOX:-1} QT_QPA_PLATFORM=xcb \
    xvfb-run -a -s "-screen 0 800x800x24" "$build/web_first_page" --opens "$opens" $mode 2>/dev/null
done
