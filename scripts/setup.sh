#!/usr/bin/env bash
# Installs the Debian 12 packages that are missing, and only those.
#   scripts/setup.sh run    what building and running the program need
#   scripts/setup.sh test   that, and everything the tests, the fuzzing and the packaging need
set -euo pipefail

run_packages=(
    cmake ninja-build g++ pkg-config
    qt6-base-dev qt6-wayland
    libkakasi2-dev # kanji readings for the search; its library brings the dictionary
    # the X11 side of bringing the window forward, and the clipboard keeper's headers (it links
    # only what Qt brings)
    libxcb1-dev libwayland-dev
    fonts-noto-cjk
)
test_packages=(
    libgtest-dev libgmock-dev libbenchmark-dev
    # a session bus: for the start-up benchmark, as a desktop session has one, for the
    # desktops' end-to-end tests and for the screen reader's view of the window
    dbus-daemon
    python3 clang libclang-rt-14-dev
    # X11 end-to-end tests; librsvg2-bin lets ImageMagick read the SVG icon
    xvfb xdotool xclip x11-utils imagemagick librsvg2-bin libx11-dev
    # a session manager of our own for the logout test
    libsm-dev
    # a small window manager for the activation test
    openbox
    # end-to-end tests on GNOME and KDE: their window managers on X11 and compositors on
    # Wayland, their launchers (gtk-launch; kioclient5, a Qt 5 program that needs qtwayland5 on
    # Wayland), KWin's title bar (breeze) and input protocol, and what drives them over D-Bus
    gnome-shell mutter libgtk-3-bin kwin-wayland kwin-x11 breeze plasma-wayland-protocols
    kde-cli-tools qtwayland5 wmctrl python3-gi
    # a key bound in KDE's shortcut settings: the shortcut service on X11 (KWin hosts its own on
    # Wayland), kstart5 (kde-cli-tools) that it starts the program through, and the Xwayland
    # kstart5 needs under kwin_wayland, as in a Plasma session
    libkf5globalaccel-bin xwayland
    # Wayland end-to-end tests
    sway wtype wl-clipboard grim libwayland-bin
    # a clipboard manager, for the clipboard at the program's end
    parcellite
    # another Japanese font than Noto's, which the package accepts in its place, and a font
    # without Japanese to show what missing glyphs look like
    fonts-ipafont-gothic fonts-dejavu-core
    # Qt's own texts in Japanese, and the screen reader's view of the window (AT-SPI on a
    # private session bus)
    qt6-translations-l10n at-spi2-core dbus-session-bus-common python3-pyatspi
    # desktop entry, metainfo and package checks; dpkg-dev and file make the package
    desktop-file-utils appstream libglib2.0-bin dpkg-dev file lintian
    # the Japanese locale the program is made for: the tests run in it too
    locales
)

case "${1:-test}" in
run) packages=("${run_packages[@]}") ;;
test) packages=("${run_packages[@]}" "${test_packages[@]}") ;;
*)
    echo "usage: $0 run|test" >&2
    exit 2
    ;;
esac

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

sudo=()
if [ "$(id -u)" -ne 0 ]; then
    sudo=(sudo)
fi
if [ ${#missing[@]} -eq 0 ]; then
    echo "setup: all required packages are installed"
else
    echo "setup: installing missing packages: ${missing[*]}"
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
    echo "setup: done"
fi

# ja_JP.UTF-8, which a new Debian system does not generate until asked.
if [ "${1:-test}" = test ] && ! locale -a 2>/dev/null | grep -qix 'ja_JP\.utf-\?8'; then
    echo "setup: generating the locale ja_JP.UTF-8"
    grep -qsx 'ja_JP.UTF-8 UTF-8' /etc/locale.gen ||
        echo 'ja_JP.UTF-8 UTF-8' | "${sudo[@]}" tee -a /etc/locale.gen >/dev/null
    "${sudo[@]}" locale-gen >/dev/null
fi
