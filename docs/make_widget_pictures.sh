#!/usr/bin/env bash
# Takes screenshots of the widget gallery (zub-gallery) on a virtual X display: docs/widgets.png
# at 1× and docs/widgets-2x.png at 2×, both with the gallery held still, and checks that the 2×
# picture is the 1× picture with every pixel doubled.
#   docs/make_widget_pictures.sh [BUILD_DIR]     (default build/default; the display is
#                                                 $ZUB_XVFB_DISPLAY, default :11)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/default}
display=${ZUB_XVFB_DISPLAY:-:11}
gallery=$build/bin/zub-gallery
[ -x "$gallery" ] || { echo "make_widget_pictures: build zub-gallery first ($gallery)" >&2; exit 1; }

work=$(mktemp -d)
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; rm -rf "$work"' EXIT
export DISPLAY=$display
for _ in $(seq 100); do xdotool getmouselocation >/dev/null 2>&1 && break; sleep 0.1; done

# shoot ZOOM OUT: shows the gallery, waits until its picture stops changing, takes it.
shoot() {
  "$gallery" --zoom "$1" --still >"$work/gallery.log" 2>&1 &
  local pid=$!
  local window
  window=$(xdotool search --sync --onlyvisible --name "Widget Gallery" | head -1)
  local previous=""
  for _ in $(seq 50); do
    import -window "$window" "$work/now.png"
    local sum
    sum=$(md5sum <"$work/now.png")
    [ "$sum" = "$previous" ] && break
    previous=$sum
    sleep 0.2
  done
  cp "$work/now.png" "$2"
  kill "$pid"
  wait "$pid" 2>/dev/null || true
}

shoot 1 docs/widgets.png
shoot 2 docs/widgets-2x.png
convert docs/widgets.png -filter point -resize 200% "$work/doubled.png"
differing=$(compare -metric AE "$work/doubled.png" docs/widgets-2x.png null: 2>&1 || true)
echo "make_widget_pictures: docs/widgets.png, docs/widgets-2x.png; pixels differing at 2x: $differing"
[ "$differing" = 0 ]
