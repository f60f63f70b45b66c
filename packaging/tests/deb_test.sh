#!/usr/bin/env bash
# Builds the Debian packages from the build with cpack, as the README tells a user to, the
# program's and its debug symbols', checks what they hold and declare, and runs lintian on them:
# no tag may be left, not even an informational or pedantic one.
# Usage: deb_test.sh BUILD_DIR VERSION (with its Debian revision)
# Exits 77 (a skip) where the tools that build or check a package are missing.
set -euo pipefail
build=$(cd "$1" && pwd)
version=$2

for tool in cpack dpkg-deb dpkg-shlibdeps lintian readelf man; do
    command -v "$tool" >/dev/null || {
        echo "SKIP: $tool is missing (scripts/setup.sh test installs it)"
        exit 77
    }
done

# readelf's words are read below: in English, whatever the user's locale (「型:」 in Japanese).
readelf() { LC_ALL=C command readelf "$@"; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# cpack leaves the build's record of a real install as it was, or absent.
manifest="$build/install_manifest.txt"
before=$(cat "$manifest" 2>/dev/null || echo absent)
(cd "$build" && cpack -G DEB -B "$tmp/out") >"$tmp/cpack.log" 2>&1 ||
    { cat "$tmp/cpack.log"; fail "cpack -G DEB"; }
[ "$(cat "$manifest" 2>/dev/null || echo absent)" = "$before" ] ||
    fail "cpack changed $manifest"
[ ! -e "$manifest.kept" ] || fail "cpack left $manifest.kept"
arch=$(dpkg --print-architecture)
deb="$tmp/out/mirelune_${version}_$arch.deb"
dbgsym="$tmp/out/mirelune-dbgsym_${version}_$arch.ddeb"
for f in "$deb" "$dbgsym"; do
    [ -f "$f" ] || { ls "$tmp/out"; fail "no $(basename "$f")"; }
done

field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = mirelune ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
for f in Maintainer Section Description; do
    [ -n "$(field "$f")" ] || fail "no $f field"
done
# The libraries' packages come from dpkg-shlibdeps; the fonts, any Japanese one doing, and the
# library the search loads itself are named by hand.
depends=$(field Depends | tr -d ' ' | tr ',' '\n' | sed 's/(.*//')
for p in 'fonts-noto-cjk|fonts-japanese-gothic' libc6 libkakasi2 libqt6core6 libqt6gui6 \
    libqt6widgets6 libstdc++6; do
    grep -qxF "$p" <<<"$depends" || fail "Depends lacks $p: $(field Depends)"
done
homepage=$(sed -n 's/^MIRELUNE_HOMEPAGE:STRING=//p' "$build/CMakeCache.txt")
[ "$(field Homepage)" = "$homepage" ] ||
    fail "Homepage: '$(field Homepage)', configured: '$homepage'"
recommends="qt6-wayland, qt6-translations-l10n, fonts-noto-cjk, fonts-noto-core"
[ "$(field Recommends)" = "$recommends" ] ||
    fail "Recommends: $(field Recommends)"

mkdir "$tmp/root"
dpkg-deb --extract "$deb" "$tmp/root"
root="$tmp/root"
outside=$(cd "$root" && find . -mindepth 1 -not -path ./usr -not -path './usr/*')
[ -z "$outside" ] || fail "installs outside /usr: $outside"
id=org.mirelune.Mirelune
for f in share/applications/$id.desktop share/metainfo/$id.metainfo.xml \
    share/icons/hicolor/32x32/apps/$id.png share/icons/hicolor/scalable/apps/$id.svg \
    share/icons/hicolor/48x48/apps/$id.png share/icons/hicolor/128x128/apps/$id.png \
    share/man/man1/mirelune.1.gz share/man/man1/mirelune-catalogue.1.gz \
    share/man/ja/man1/mirelune.1.gz share/man/ja/man1/mirelune-catalogue.1.gz \
    share/doc/mirelune/copyright share/doc/mirelune/changelog.Debian.gz \
    share/doc/mirelune/README.md.gz share/dbus-1/services/$id.SearchProvider.service \
    share/gnome-shell/search-providers/$id.search-provider.ini \
    share/krunner/dbusplugins/$id.desktop; do
    [ -f "$root/usr/$f" ] || fail "not in the package: /usr/$f"
done
# man finds each page in Japanese under a Japanese locale and in English under any other, and
# shows it in that language. It adds the locale's folders to those of MANPATH, not of -M.
locale -a | grep -qix 'ja_JP.utf-\?8' ||
    fail "no ja_JP.UTF-8 locale to read the manual pages in (scripts/setup.sh test makes it)"
for page in mirelune mirelune-catalogue; do
    for lang in ja_JP.UTF-8:ja/man1:名前:説明 C.UTF-8:man1:NAME:DESCRIPTION \
        en_GB.UTF-8:man1:NAME:DESCRIPTION; do
        IFS=: read -r locale folder name description <<<"$lang"
        found=$(LC_ALL=$locale MANPATH="$root/usr/share/man" man -w "$page")
        [ "$found" = "$root/usr/share/man/$folder/$page.1.gz" ] ||
            fail "man $page under $locale finds ${found#"$root"}"
        shown=$(LC_ALL=$locale MANPATH="$root/usr/share/man" MANWIDTH=80 man "$page" 2>&1)
        grep -qx "$name" <<<"$shown" && grep -qx "$description" <<<"$shown" ||
            fail "man $page under $locale is not in its language: $(head -n 5 <<<"$shown")"
    done
done
# /usr/bin/mirelune leads to the program in the package's own folder, whose catalogue is
# shipped either beside it or in /usr/share/mirelune.
[ -L "$root/usr/bin/mirelune" ] || fail "/usr/bin/mirelune is not a link"
exe=$(readlink -f "$root/usr/bin/mirelune")
case "${exe#"$root"}" in /usr/lib/mirelune/mirelune | /usr/libexec/mirelune/mirelune) ;;
*) fail "/usr/bin/mirelune leads to ${exe#"$root"}" ;;
esac
[ -x "$exe" ] || fail "${exe#"$root"} is not executable"
[ -x "$(dirname "$exe")/mirelune-keeper" ] || fail "no clipboard keeper beside the program"
[ -x "$(dirname "$exe")/mirelune-search" ] || fail "no search service beside the program"
grep -qx "Exec=$(dirname "${exe#"$root"}")/mirelune-search" \
    "$root/usr/share/dbus-1/services/$id.SearchProvider.service" ||
    fail "the bus does not start the search service from the program's folder"
# The keeper opens libwayland-client only where it runs; the package does not depend on it.
case "$(field Depends)" in *libwayland*) fail "depends on libwayland: $(field Depends)" ;; esac
[ -f "$root/usr/share/mirelune/data.hed" ] || [ -f "$(dirname "$exe")/data.hed" ] ||
    fail "no catalogue in the package"
grep -qx 'Exec=/usr/bin/mirelune' "$root/usr/share/applications/$id.desktop" ||
    fail "the desktop entry does not start /usr/bin/mirelune"
zcat "$root/usr/share/doc/mirelune/changelog.Debian.gz" | head -n 1 |
    grep -q "^mirelune ($version) " || fail "the changelog's last entry is not $version"
# The maintainer's tool, runnable as installed: the package's catalogue decodes to a source that
# passes its check, and so do the words for the search beside it.
tool="$root/usr/bin/mirelune-catalogue"
[ -x "$tool" ] && [ ! -L "$tool" ] || fail "no /usr/bin/mirelune-catalogue"
"$tool" decode "$root/usr/share/mirelune/data.hed" "$tmp/catalogue.txt" &&
    "$tool" check "$tmp/catalogue.txt" "$root/usr/share/mirelune/words.txt" >/dev/null ||
    fail "the packaged mirelune-catalogue"
# The copyright file says the program and the search service are GPL-2+ for KAKASI, which they
# load at their first search, the keeper and the tool MIT alone: neither links it nor names it
# to load.
keeper="$(dirname "$exe")/mirelune-keeper"
search="$(dirname "$exe")/mirelune-search"
kakasi() { readelf --dynamic "$1" | grep -q 'NEEDED.*libkakasi' || grep -aq 'libkakasi\.so' "$1"; }
kakasi "$exe" && kakasi "$search" && ! kakasi "$keeper" && ! kakasi "$tool" ||
    fail "KAKASI is loaded otherwise than the copyright file says"

# The debug package: for each executable, stripped, its debug information under the build id
# it names, and nothing else but the link to the main package's documentation.
[ "$(dpkg-deb --field "$dbgsym" Package)" = mirelune-dbgsym ] || fail "no mirelune-dbgsym"
[ "$(dpkg-deb --field "$dbgsym" Depends)" = "mirelune (= $version)" ] ||
    fail "the debug package depends on $(dpkg-deb --field "$dbgsym" Depends)"
mkdir "$tmp/debug"
dpkg-deb --extract "$dbgsym" "$tmp/debug"
expected=usr/share/doc/mirelune-dbgsym
for f in "$exe" "$keeper" "$search" "$tool"; do
    id=$(readelf --notes "$f" | sed -n 's/.*Build ID: *//p')
    debug="usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug"
    expected+=" $debug"
    # Read whole first: grep -q ends early, and pipefail would take readelf's broken pipe for a
    # failure.
    sections=$(readelf --sections "$f")
    ! grep -q '\.debug_info' <<<"$sections" || fail "${f#"$root"} is not stripped"
    grep -q '\.gnu_debuglink' <<<"$sections" || fail "${f#"$root"} names no debug file"
    [ -f "$tmp/debug/$debug" ] || fail "no debug information for ${f#"$root"} ($debug)"
    # A debug file's program headers lead nowhere, which readelf mentions.
    sections=$(readelf --sections "$tmp/debug/$debug" 2>/dev/null)
    grep -q '\.debug_info' <<<"$sections" || fail "$debug holds no debug information"
done
held=$(cd "$tmp/debug" && find . ! -type d -printf '%P\n' | sort | tr '\n' ' ')
[ "$held" = "$(tr ' ' '\n' <<<"$expected" | sort | tr '\n' ' ')" ] ||
    fail "the debug package holds: $held"
[ "$(readlink "$tmp/debug/usr/share/doc/mirelune-dbgsym")" = mirelune ] ||
    fail "the debug package's documentation is not the main package's"

# Both at once, as one source's packages, so that lintian sees where the debug package's
# documentation link leads.
lintian --fail-on error,warning,info,pedantic --display-info --pedantic "$deb" "$dbgsym" \
    >"$tmp/lintian.log" 2>&1 ||
    { cat "$tmp/lintian.log"; fail "lintian"; }
grep -v '^running with root privileges' "$tmp/lintian.log" || true
echo "$(basename "$deb") and $(basename "$dbgsym") pass: $(field Depends)"
