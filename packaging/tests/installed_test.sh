#!/usr/bin/env bash
# Installs the build into a temporary prefix, validates what was installed, then starts the
# installed program on an X server of its own: once from the desktop entry, the way a desktop
# launches it, and once from bin/mirelune at twice the scale.
# Usage: installed_test.sh BUILD_DIR APP_ID ICON_XPM
set -euo pipefail
build=$(cd "$1" && pwd)
id=$2
xpm=$(realpath "$3")

tmp=$(mktemp -d)
xvfb_pid=
app_pid=
cleanup() {
    if [ -n "$app_pid" ]; then kill "$app_pid" 2>/dev/null || true; fi
    # Without its X server a Qt program ends too, so nothing started here outlives the test.
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
    fi
    # cmake --install rewrites the build's install_manifest.txt, which lists what a real
    # install put where: put it back.
    if [ -f "$tmp/manifest" ]; then
        cp "$tmp/manifest" "$build/install_manifest.txt"
    elif [ -n "$tmp" ]; then
        rm -f "$build/install_manifest.txt"
    fi
    rm -rf "$tmp"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# The space makes the desktop entry quote its command.
prefix="$tmp/install root"
if [ -f "$build/install_manifest.txt" ]; then cp "$build/install_manifest.txt" "$tmp/manifest"; fi
cmake --install "$build" --prefix "$prefix" >"$tmp/install.log" 2>&1 ||
    { cat "$tmp/install.log"; fail "cmake --install"; }

# The launcher leads to the program's folder, which holds the program and its catalogue only.
launcher="$prefix/bin/mirelune"
[ -x "$launcher" ] || fail "no launcher at bin/mirelune"
exe=$(readlink -f "$launcher")
appdir=$(dirname "$exe")
case "$appdir" in "$prefix"/*) ;; *) fail "bin/mirelune leads outside the prefix: $exe" ;; esac
contents=$(find "$appdir" -mindepth 1 -printf '%P\n' | sort | tr '\n' ' ')
[ "$contents" = "data.hed mirelune " ] || fail "program's folder holds: $contents"

desktop="$prefix/share/applications/$id.desktop"
metainfo="$prefix/share/metainfo/$id.metainfo.xml"
png="$prefix/share/icons/hicolor/32x32/apps/$id.png"
svg="$prefix/share/icons/hicolor/scalable/apps/$id.svg"
for f in "$desktop" "$metainfo" "$png" "$svg"; do
    [ -f "$f" ] || fail "not installed: ${f#"$prefix"/}"
done
# Warnings and hints count as failures too.
out=$(desktop-file-validate "$desktop" 2>&1) || true
[ -z "$out" ] || fail "desktop-file-validate: $out"
appstreamcli validate --no-net "$metainfo" >"$tmp/appstream.log" 2>&1 ||
    { cat "$tmp/appstream.log"; fail "appstreamcli validate"; }
[ "$(identify -format '%w %h' "$png")" = "32 32" ] || fail "the PNG icon is not 32 x 32"
# The PNG is the window icon exported; after changing ui/icon.xpm, export it again with
# `convert ui/icon.xpm -strip packaging/icons/mirelune-32.png`.
differing=$(compare -metric AE "$xpm" "$png" null: 2>&1) || true
[ "$differing" = 0 ] || fail "the PNG icon differs from ui/icon.xpm in $differing pixels"
[ "$(identify -format '%w %h' "$svg")" = "32 32" ] || fail "the SVG icon does not render 32 x 32"

Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 3>"$tmp/display" 2>"$tmp/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do
    [ "$(wc -l <"$tmp/display")" -ge 1 ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || { cat "$tmp/xvfb.log"; fail "Xvfb did not start"; }
    sleep 0.05
done
[ "$(wc -l <"$tmp/display")" -ge 1 ] || fail "Xvfb gave no display"
DISPLAY=":$(head -n 1 "$tmp/display")"
export DISPLAY

# A home of its own, away from the program's folder, and no session bus to talk to.
mkdir -p "$tmp/home" && mkdir -m 700 "$tmp/runtime"
export HOME="$tmp/home" XDG_RUNTIME_DIR="$tmp/runtime" QT_QPA_PLATFORM=xcb
unset DBUS_SESSION_BUS_ADDRESS QT_SCALE_FACTOR
cd "$HOME"

# Waits for the program's window to map and checks that it is the installed program, that it
# read its catalogue (no window otherwise) and cleaned up after it, and the client size.
check_window() {
    local label=$1 size=$2 wid pid geometry
    wid=$(timeout 10 xdotool search --sync --onlyvisible --name '^Mirelune$' 2>/dev/null |
        head -n 1) || true
    [ -n "$wid" ] || fail "$label: no Mirelune window within 10 s"
    pid=$(xdotool getwindowpid "$wid")
    app_pid=$pid
    [ "$(readlink -f "/proc/$pid/exe")" = "$exe" ] ||
        fail "$label: the window belongs to $(readlink -f "/proc/$pid/exe"), not the installed program"
    [ ! -e "$appdir/data" ] || fail "$label: the decoded catalogue 'data' was left behind"
    geometry=$(xwininfo -id "$wid" | awk '/Width:/ { w = $2 } /Height:/ { h = $2 }
        END { print w "x" h }')
    [ "$geometry" = "$size" ] || fail "$label: client area $geometry, expected $size"
    echo "$label: window $wid of pid $pid, client area $geometry"
}

stop_program() {
    kill "$app_pid"
    for _ in $(seq 100); do
        kill -0 "$app_pid" 2>/dev/null || break
        sleep 0.05
    done
    ! kill -0 "$app_pid" 2>/dev/null || fail "the program did not end"
    app_pid=
}

gio launch "$desktop" >"$tmp/launch.log" 2>&1 || { cat "$tmp/launch.log"; fail "gio launch"; }
check_window "desktop entry" 166x204
stop_program

QT_SCALE_FACTOR=2 "$launcher" >"$tmp/hidpi.log" 2>&1 &
check_window "bin/mirelune at QT_SCALE_FACTOR=2" 332x408
stop_program
echo "installed program passes"
