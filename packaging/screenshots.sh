#!/usr/bin/env bash
# Takes the README's screenshots of the built program with its shipped catalogue, on an X server
# of its own: the first category picked, at normal scale and at QT_SCALE_FACTOR=2.
# Usage: packaging/screenshots.sh [BUILD_DIR]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}

tmp=$(mktemp -d)
xvfb_pid=
app_pid=
cleanup() {
    if [ -n "$app_pid" ]; then kill "$app_pid" 2>/dev/null || true; fi
    if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
    rm -rf "$tmp"
}
trap cleanup EXIT

# A copy of the program's folder, so favourites of earlier runs stay out of the pictures.
mkdir "$tmp/app" "$tmp/home"
cp "$build/mirelune/mirelune" "$build/mirelune/data.hed" "$tmp/app/"

Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 3>"$tmp/display" 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 100); do
    [ "$(wc -l <"$tmp/display")" -ge 1 ] && break
    sleep 0.05
done
DISPLAY=":$(head -n 1 "$tmp/display")"
export DISPLAY HOME="$tmp/home" QT_QPA_PLATFORM=xcb

# shot SCALE FILE
shot() {
    local scale=$1 file=$2 wid
    QT_SCALE_FACTOR=$scale "$tmp/app/mirelune" 2>/dev/null &
    app_pid=$!
    wid=$(timeout 10 xdotool search --sync --onlyvisible --name '^Mirelune$' | head -n 1)
    sleep 0.3
    # The drop-down sits at 73,0 (91 x 20) in the window; open it and take its first entry.
    xdotool mousemove --window "$wid" $((118 * scale)) $((10 * scale)) click 1
    sleep 0.5
    xdotool key Home Return
    sleep 0.5
    import -window "$wid" "$file"
    kill "$app_pid"
    wait "$app_pid" 2>/dev/null || true
    app_pid=
    echo "screenshots: $file, $(identify -format '%w x %h' "$file")"
}
shot 1 docs/screenshot.png
shot 2 docs/screenshot-hidpi.png
