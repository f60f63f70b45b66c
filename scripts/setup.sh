#!/usr/bin/env bash
# Installs the Debian 12 packages that are missing, and only those.
#   scripts/setup.sh run    what building and running the program need
#   scripts/setup.sh test   that, and everything the tests, the fuzzing and the packaging need
set -euo pipefail

run_packages=(
    cmake ninja-build g++ pkg-config
    qt6-base-dev qt6-wayland
    # the command line's and the catalogue tool's translations (Qt Linguist), and the manual
    # pages' (po4a, with what it only recommends for reading and wrapping UTF-8 text)
    qt6-tools-dev qt6-l10n-tools po4a liblocale-gettext-perl libtext-wrapi18n-perl
    libunicode-linebreak-perl
    libkakasi2-dev # kanji readings for the search; its library brings the dictionary
    # the X11 side of bringing the window forward, the Wayland headers of the clipboard keeper
    # and of the activation token request (both open libwayland-client at run time), and
    # wayland-scanner for their protocol tables
    libxcb1-dev libwayland-dev libwayland-bin
    # the icon's larger sizes, drawn from its SVG at build time
    librsvg2-bin
    # the window's font; and the scripts of the newer faces (Thai, Kannada, Yi ...)
    fonts-noto-cjk fonts-noto-core
)
test_packages=(
    libgtest-dev libgmock-dev libbenchmark-dev
    # a session bus: for the start-up benchmark, as a desktop session has one, for the
    # desktops' end-to-end tests and for the screen reader's view of the window
    dbus-daemon
    python3 clang libclang-rt-14-dev
    # X11 end-to-end tests; librsvg2-bin (above) lets ImageMagick read the SVG icon
    xvfb xdotool xclip x11-utils imagemagick libx11-dev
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
    sway wtype wl-clipboard grim
    # a clipboard manager, for the clipboard at the program's end
    parcellite
    # another Japanese font than Noto's, which the package accepts in its place, and a font
    # without Japanese to show what missing glyphs look like
    fonts-ipafont-gothic fonts-dejavu-core
    # Qt's own texts in Japanese, and the screen reader's view of the window (AT-SPI on a
    # private session bus)
    qt6-translations-l10n at-spi2-core dbus-session-bus-common python3-pyatspi
    # the Japanese locale the program is made for: the tests run in it, the command line's,
    # the catalogue tool's and man's answers too
    locales
    # desktop entry, metainfo and package checks; dpkg-dev and file make the package
    desktop-file-utils appstream libglib2.0-bin dpkg-dev file lintian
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
if [ "${1:-test}" = test ] && ! locale -a | grep -qix 'ja_JP.utf-\?8'; then
    echo "setup: generating the ja_JP.UTF-8 locale"
    "${sudo[@]}" sed -i 's/^# *\(ja_JP.UTF-8 UTF-8\)/\1/' /etc/locale.gen
    grep -q '^ja_JP.UTF-8 UTF-8' /etc/locale.gen ||
        echo 'ja_JP.UTF-8 UTF-8' | "${sudo[@]}" tee -a /etc/locale.gen >/dev/null
    "${sudo[@]}" locale-gen >/dev/null
fi
