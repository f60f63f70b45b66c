#!/usr/bin/env bash
# Builds the Debian package from the build with cpack, as the README tells a user to, checks
# what it holds and declares, and runs lintian on it: no error and no warning may be left.
# Usage: deb_test.sh BUILD_DIR VERSION
# Exits 77 (a skip) where the tools that build or check a package are missing.
set -euo pipefail
build=$(cd "$1" && pwd)
version=$2

for tool in cpack dpkg-deb dpkg-shlibdeps lintian; do
    command -v "$tool" >/dev/null || {
        echo "SKIP: $tool is missing (scripts/setup.sh test installs it)"
        exit 77
    }
done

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
deb="$tmp/out/mirelune_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || { ls "$tmp/out"; fail "no $(basename "$deb")"; }

field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = mirelune ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
for f in Maintainer Section Description; do
    [ -n "$(field "$f")" ] || fail "no $f field"
done
# The libraries' packages come from dpkg-shlibdeps; the fonts are named by hand.
depends=$(field Depends | tr -d ' ' | tr ',' '\n' | sed 's/(.*//')
for p in fonts-noto-cjk libc6 libqt6core6 libqt6gui6 libqt6widgets6 libstdc++6; do
    grep -qx "$p" <<<"$depends" || fail "Depends lacks $p: $(field Depends)"
done
[ "$(field Recommends)" = qt6-wayland ] || fail "Recommends: $(field Recommends)"

mkdir "$tmp/root"
dpkg-deb --extract "$deb" "$tmp/root"
root="$tmp/root"
outside=$(cd "$root" && find . -mindepth 1 -not -path ./usr -not -path './usr/*')
[ -z "$outside" ] || fail "installs outside /usr: $outside"
id=org.mirelune.Mirelune
for f in share/applications/$id.desktop share/metainfo/$id.metainfo.xml \
    share/icons/hicolor/32x32/apps/$id.png share/icons/hicolor/scalable/apps/$id.svg \
    share/man/man1/mirelune.1.gz share/doc/mirelune/copyright share/doc/mirelune/changelog.gz; do
    [ -f "$root/usr/$f" ] || fail "not in the package: /usr/$f"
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
# The keeper opens libwayland-client only where it runs; the package does not depend on it.
case "$(field Depends)" in *libwayland*) fail "depends on libwayland: $(field Depends)" ;; esac
[ -f "$root/usr/share/mirelune/data.hed" ] || [ -f "$(dirname "$exe")/data.hed" ] ||
    fail "no catalogue in the package"
grep -qx 'Exec=/usr/bin/mirelune' "$root/usr/share/applications/$id.desktop" ||
    fail "the desktop entry does not start /usr/bin/mirelune"
zcat "$root/usr/share/doc/mirelune/changelog.gz" | head -n 1 | grep -q "^mirelune ($version) " ||
    fail "the changelog's last entry is not $version"

lintian --fail-on error,warning "$deb" >"$tmp/lintian.log" 2>&1 ||
    { cat "$tmp/lintian.log"; fail "lintian"; }
grep -v '^running with root privileges' "$tmp/lintian.log" || true
echo "$(basename "$deb") passes: $(field Depends)"
