#!/usr/bin/env bash
# Installs the build as a user does, into ~/.local of a temporary home, validates what was
# installed, then starts the installed program on an X server of its own: once from the desktop
# entry, the way a desktop launches it, and once from bin/mirelune at twice the scale with a data
# home of its own. Each run keeps its favourites in the user's folder, closes as a window
# manager's close button closes it, and changes nothing that was installed.
# Usage: installed_test.sh BUILD_DIR APP_ID ICON_XPM XWINDOW
set -euo pipefail
build=$(cd "$1" && pwd)
id=$2
xpm=$(realpath "$3")
xwindow=$(realpath "$4")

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
home="$tmp/home dir"
prefix="$home/.local"
if [ -f "$build/install_manifest.txt" ]; then cp "$build/install_manifest.txt" "$tmp/manifest"; fi
cmake --install "$build" --prefix "$prefix" >"$tmp/install.log" 2>&1 ||
    { cat "$tmp/install.log"; fail "cmake --install"; }

# The launcher leads to the program in lib/mirelune, its clipboard keeper beside it; the catalogue
# and its words are in share/mirelune.
launcher="$prefix/bin/mirelune"
[ -x "$launcher" ] || fail "no launcher at bin/mirelune"
exe=$(readlink -f "$launcher")
[ "$exe" = "$prefix/lib/mirelune/mirelune" ] || fail "bin/mirelune leads to $exe"
contents() { find "$1" -mindepth 1 -printf '%P\n' | sort | tr '\n' ' '; }
[ "$(contents "$prefix/lib/mirelune")" = "mirelune mirelune-keeper mirelune-search " ] ||
    fail "lib/mirelune holds: $(contents "$prefix/lib/mirelune")"
[ "$(contents "$prefix/share/mirelune")" = "data.hed words.txt " ] ||
    fail "share/mirelune holds: $(contents "$prefix/share/mirelune")"
# What was installed, to see that running the program changes none of it. favorites.txt and the
# times of folders are left out: in this prefix the user's folder, ~/.local/share/mirelune, is
# also the catalogue's.
snapshot() {
    find "$prefix" ! -name favorites.txt \( -type d -printf '%P %y %m\n' -o \
        -printf '%P %y %m %s %T@\n' \) | sort
}
snapshot >"$tmp/installed"


# The maintainer's tool, in bin/ beside the launcher, with a manual page as the program has: the
# installed catalogue decodes to a source that passes its check.
tool="$prefix/bin/mirelune-catalogue"
[ -x "$tool" ] || fail "no bin/mirelune-catalogue"
"$tool" decode "$prefix/share/mirelune/data.hed" "$tmp/catalogue.txt" >"$tmp/tool.log" 2>&1 &&
    "$tool" check "$tmp/catalogue.txt" "$prefix/share/mirelune/words.txt" >>"$tmp/tool.log" 2>&1 ||
    { cat "$tmp/tool.log"; fail "the installed mirelune-catalogue"; }
for page in mirelune mirelune-catalogue; do
    [ -f "$prefix/share/man/man1/$page.1.gz" ] || fail "no manual page $page.1"
done

desktop="$prefix/share/applications/$id.desktop"
metainfo="$prefix/share/metainfo/$id.metainfo.xml"
png="$prefix/share/icons/hicolor/32x32/apps/$id.png"
svg="$prefix/share/icons/hicolor/scalable/apps/$id.svg"
# The desktop's search: the bus starts the installed service by its full path, quoted for the
# space; GNOME Shell and KRunner each find it through a file of their own.
service="$prefix/share/dbus-1/services/$id.SearchProvider.service"
provider="$prefix/share/gnome-shell/search-providers/$id.search-provider.ini"
runner="$prefix/share/krunner/dbusplugins/$id.desktop"
grep -qxF "Exec=\"$prefix/lib/mirelune/mirelune-search\"" "$service" 2>/dev/null ||
    fail "the search service's Exec: $(grep Exec "$service" 2>&1)"
grep -qx "DesktopId=$id.desktop" "$provider" 2>/dev/null && grep -qx "Version=2" "$provider" ||
    fail "the search provider's file: $(cat "$provider" 2>&1)"
grep -qx "X-Plasma-DBusRunner-Service=$id.SearchProvider" "$runner" 2>/dev/null ||
    fail "the runner's file: $(cat "$runner" 2>&1)"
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
for size in 48 64 128; do
    drawn="$prefix/share/icons/hicolor/${size}x$size/apps/$id.png"
    [ "$(identify -format '%w %h' "$drawn" 2>/dev/null)" = "$size $size" ] ||
        fail "no $size x $size icon in the theme"
done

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

# The home the program was installed into, and no session bus to talk to.
mkdir -m 700 "$tmp/runtime" "$tmp/cwd"
export HOME="$home" XDG_RUNTIME_DIR="$tmp/runtime" QT_QPA_PLATFORM=xcb
unset DBUS_SESSION_BUS_ADDRESS QT_SCALE_FACTOR XDG_DATA_HOME
cd "$tmp/cwd"

# Waits for the program's window to map and checks that it is the installed program, that it
# read its catalogue (no window otherwise) and cleaned up after it in the user's folder, and the
# client size.
wid=
check_window() {
    local label=$1 size=$2 folder=$3 pid geometry
    wid=$(timeout 10 xdotool search --sync --onlyvisible --name '^Mirelune$' 2>/dev/null |
        head -n 1) || true
    [ -n "$wid" ] || fail "$label: no Mirelune window within 10 s"
    pid=$(xdotool getwindowpid "$wid")
    app_pid=$pid
    [ "$(readlink -f "/proc/$pid/exe")" = "$exe" ] ||
        fail "$label: the window belongs to $(readlink -f "/proc/$pid/exe"), not the installed program"
    [ -d "$folder" ] || fail "$label: no folder $folder"
    [ ! -e "$folder/data" ] || fail "$label: the decoded catalogue 'data' was left behind"
    geometry=$(xwininfo -id "$wid" | awk '/Width:/ { w = $2 } /Height:/ { h = $2 }
        END { print w "x" h }')
    [ "$geometry" = "$size" ] || fail "$label: client area $geometry, expected $size"
    echo "$label: window $wid of pid $pid, client area $geometry"
}

# The close button: the program saves the favourites in the user's folder and ends.
close_program() {
    local label=$1 folder=$2
    "$xwindow" close "$wid" || fail "$label: the window does not take WM_DELETE_WINDOW"
    for _ in $(seq 100); do
        kill -0 "$app_pid" 2>/dev/null || break
        sleep 0.05
    done
    ! kill -0 "$app_pid" 2>/dev/null || fail "$label: the program did not end"
    app_pid=
    [ -f "$folder/favorites.txt" ] || fail "$label: no favorites.txt in $folder"
    [ "$(snapshot)" = "$(cat "$tmp/installed")" ] ||
        fail "$label: the run changed what was installed: $(diff "$tmp/installed" <(snapshot))"
}

gio launch "$desktop" >"$tmp/launch.log" 2>&1 || { cat "$tmp/launch.log"; fail "gio launch"; }
check_window "desktop entry" 166x204 "$prefix/share/mirelune"
close_program "desktop entry" "$prefix/share/mirelune"

export XDG_DATA_HOME="$tmp/data home"
QT_SCALE_FACTOR=2 "$launcher" >"$tmp/hidpi.log" 2>&1 &
check_window "bin/mirelune at QT_SCALE_FACTOR=2" 332x408 "$XDG_DATA_HOME/mirelune"
[ "$(stat -c %a "$XDG_DATA_HOME" "$XDG_DATA_HOME/mirelune" | tr '\n' ' ')" = "700 700 " ] ||
    fail "the data home and its mirelune folder were not made for the user alone"
close_program "bin/mirelune" "$XDG_DATA_HOME/mirelune"
echo "installed program passes"
