#!/usr/bin/env bash
# cpack -G DEB on a machine without dpkg-shlibdeps or without file must stop with a message that
# names the tool and the Debian package it comes in, before it makes anything. Each tool is
# hidden from CMake's search, the one CPack makes: PATH leads to links to every other program,
# and the system folders (/usr/bin among them) are left out of the search.
# Usage: deb_tools_test.sh BUILD_DIR
# Exits 77 (a skip) where cpack is missing.
set -euo pipefail
build=$(cd "$1" && pwd)

command -v cpack >/dev/null || {
    echo "SKIP: cpack is missing (scripts/setup.sh run installs cmake, which brings it)"
    exit 77
}

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# Links in PATH's order, so the program a name finds is the one it finds now.
mkdir "$tmp/programs"
IFS=: read -ra path_dirs <<<"$PATH"
for dir in "${path_dirs[@]}"; do
    [ -d "$dir" ] || continue
    for program in "$dir"/*; do
        name=${program##*/}
        if [ -x "$program" ] && [ ! -d "$program" ] && [ ! -e "$tmp/programs/$name" ]; then
            ln -s "$program" "$tmp/programs/$name"
        fi
    done
done

manifest="$build/install_manifest.txt"
before=$(cat "$manifest" 2>/dev/null || echo absent)
while read -r tool package; do
    rm -rf "${tmp:?}/bin" "$tmp/out"
    cp -a "$tmp/programs" "$tmp/bin"
    rm -f "$tmp/bin/$tool"
    status=0
    (cd "$build" && PATH="$tmp/bin" cpack -G DEB -B "$tmp/out" \
        -D CMAKE_FIND_USE_CMAKE_SYSTEM_PATH=OFF) >"$tmp/cpack.log" 2>&1 || status=$?
    [ "$status" -ne 0 ] || { cat "$tmp/cpack.log"; fail "cpack succeeded without $tool"; }
    grep -q "$tool: install the Debian package $package\$" "$tmp/cpack.log" ||
        { cat "$tmp/cpack.log"; fail "cpack without $tool does not say to install $package"; }
    deb=$(find "$tmp/out" -name '*.deb' 2>/dev/null || true)
    [ -z "$deb" ] || fail "cpack without $tool made $deb"
    [ "$(cat "$manifest" 2>/dev/null || echo absent)" = "$before" ] ||
        fail "cpack without $tool changed $manifest"
    echo "without $tool: $(grep -m1 "$tool: install" "$tmp/cpack.log" | sed 's/^ *//')"
done <<'EOF'
dpkg-shlibdeps dpkg-dev
file file
EOF
