#!/usr/bin/env bash
# Proves the README's commands on brand-new Debian 12 machines: minbase systems made with
# mmdebstrap that hold nothing but git, sudo and certificates, each with a clone of this
# repository's committed HEAD as /root/mirelune. Three machines, from one base system:
#   test     scripts/test.sh under LANG=ja_JP.UTF-8 until it is green, then `cpack -G DEB` in
#            its build;
#   run      scripts/run.sh until its window "Mirelune" is mapped, then closed;
#   package  the package and its debug package installed with apt-get, the program used by two users
#            (packaging/tests/fresh_install_test.sh).
# The X servers and the probes (Xvfb, xdotool, the end-to-end tests' window helper) come from
# the test machine, which its own command equipped with them, so the run and package machines
# hold only what their own command installed: a package missing from a list cannot hide behind
# a probe's dependencies.
# Needs root and the Debian archive. Usage: scripts/fresh-machine.sh [LOG_DIR]
# (build/fresh-machine unless told). The machines live in a temporary folder, removed at exit;
# their mounts and processes in namespaces of the check's own, which end with it.
set -euo pipefail

if [ "${1:-}" = --inside ]; then
    inside=1
    work=$2
    logs=$3
else
    inside=
    repo=$(cd "$(dirname "$0")/.." && pwd)
    logs=$(mkdir -p "${1:-$repo/build/fresh-machine}" && cd "${1:-$repo/build/fresh-machine}" && pwd)
fi
say() { echo "fresh: $*"; }

if [ -z "$inside" ]; then
    [ "$(id -u)" -eq 0 ] || {
        say "needs root (it makes chroots and mounts in them)"
        exit 2
    }
    command -v mmdebstrap >/dev/null || {
        say "installing mmdebstrap"
        apt-get update -qq
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends mmdebstrap >/dev/null
    }
    sha=$(git -C "$repo" rev-parse HEAD)
    [ -z "$(git -C "$repo" status --porcelain --untracked-files=no)" ] ||
        say "note: uncommitted changes in $repo are not checked, only the commit"
    work=$(mktemp -d "${TMPDIR:-/tmp}/mirelune-fresh.XXXXXX")
    cleanup() {
        # The mounts were made in a mount namespace of the check's own and are not seen from
        # here; make sure of it before removing the machines.
        if grep -q " $work/" /proc/self/mountinfo; then
            say "mounts under $work are still there; left in place"
        else
            rm -rf "$work"
        fi
    }
    trap cleanup EXIT
    rm -f "$logs"/*.log
    say "checking commit $sha in $work, logs in $logs"
    start=$(date +%s)

    say "making a Debian 12 minbase system with mmdebstrap"
    mmdebstrap --variant=minbase --include=ca-certificates,git,sudo bookworm "$work/base.tar" \
        >"$logs/base.log" 2>&1 || {
        tail -n 20 "$logs/base.log"
        say "FAIL: could not make the base system"
        exit 1
    }
    git clone -q --no-checkout "$repo" "$work/clone"
    git -C "$work/clone" checkout -q --detach "$sha"

    # A private mount namespace and a PID namespace whose processes are all killed when it
    # ends: nothing the machines start outlives the check. Interrupted, the check ends them.
    unshare --mount --propagation private --pid --fork --kill-child --mount-proc \
        "$0" --inside "$work" "$logs" &
    inner=$!
    trap 'kill -KILL "$inner"; say "interrupted"; exit 130' INT TERM HUP
    rc=0
    wait "$inner" || rc=$?
    say "took $(($(date +%s) - start)) s"
    exit $rc
fi

# Inside the namespaces from here on.
# The login environment of a new machine's root, and CI's flag.
login=(env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
    LANG=C.UTF-8 TERM=dumb)
if [ -n "${CI:-}" ]; then login+=("CI=$CI"); fi
machine() { # machine NAME: a new system from the base, with the clone in /root/mirelune
    local root=$work/$1
    mkdir "$root"
    tar -C "$root" -xf "$work/base.tar"
    cp /etc/resolv.conf "$root/etc/resolv.conf"
    chmod 1777 "$root/tmp"
    mount -t proc proc "$root/proc"
    mount --rbind /sys "$root/sys"
    mount --rbind /dev "$root/dev"
    cp -a "$work/clone" "$root/root/mirelune"
    echo "$root"
}
failed() { # failed LOG MESSAGE
    tail -n 30 "$1"
    say "FAIL: $2 (whole log: $1)"
    exit 1
}

say "test machine: scripts/test.sh, in Japanese"
test=$(machine test)
t=$(date +%s)
# In the locale the program is made for, which the set-up generates: a test that reads a tool's
# words must ask for them in English itself.
chroot "$test" "${login[@]}" LANG=ja_JP.UTF-8 bash -c 'cd /root/mirelune && scripts/test.sh' \
    >"$logs/test.log" 2>&1 ||
    failed "$logs/test.log" "scripts/test.sh on a new Debian 12"
say "test machine: scripts/test.sh passed in $(($(date +%s) - t)) s"

say "test machine: cpack -G DEB in its build"
chroot "$test" "${login[@]}" bash -c 'cd /root/mirelune/build && cpack -G DEB' >"$logs/cpack.log" 2>&1 ||
    failed "$logs/cpack.log" "cpack -G DEB"
deb=$(cd "$test/root/mirelune/build" && ls mirelune_*.deb)
dbgsym=$(cd "$test/root/mirelune/build" && ls mirelune-dbgsym_*.ddeb)

# tools CMD...: runs a probe from the test machine.
tools() { chroot "$test" "$@"; }
xwindow=/root/mirelune/build/e2e/mirelune-e2e-xwindow
# xserver: starts an Xvfb on the test machine; prints its display number and its pid.
xserver() {
    local out
    out=$(mktemp "$work/display.XXXXXX")
    tools Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 3>"$out" >/dev/null 2>&1 &
    for _ in $(seq 100); do
        [ -s "$out" ] && break
        sleep 0.05
    done
    [ -s "$out" ] || return 1
    echo "$(head -n 1 "$out") $!"
}
# share_x MACHINE: the test machine's X sockets, seen in MACHINE's /tmp.
share_x() {
    mkdir -m 1777 "$1/tmp/.X11-unix"
    mount --bind "$test/tmp/.X11-unix" "$1/tmp/.X11-unix"
}

say "run machine: scripts/run.sh until its window is mapped"
run=$(machine run)
x=$(xserver) || failed /dev/null "Xvfb did not start on the test machine"
read -r display xvfb <<<"$x"
share_x "$run"
t=$(date +%s)
chroot "$run" "${login[@]}" DISPLAY=":$display" bash -c 'cd /root/mirelune && scripts/run.sh' \
    >"$logs/run.log" 2>&1 &
app=$!
wid=
# Installing and building take a few minutes; the window follows within a second.
for _ in $(seq 1200); do
    wid=$(tools env DISPLAY=":$display" xdotool search --onlyvisible --name '^Mirelune$' 2>/dev/null |
        head -n 1) && [ -n "$wid" ] && break
    kill -0 "$app" 2>/dev/null || break
    sleep 0.5
done
[ -n "$wid" ] || failed "$logs/run.log" "scripts/run.sh mapped no window"
# run.sh ends by exec'ing the program: the window must be that very process, in the run machine.
owner=$(tools env DISPLAY=":$display" xdotool getwindowpid "$wid")
if [ "$owner" != "$app" ] || [ "$(readlink "/proc/$app/root")" != "$(realpath "$run")" ]; then
    failed "$logs/run.log" "the window belongs to pid $owner, not to scripts/run.sh ($app)"
fi
say "run machine: window $wid mapped $(($(date +%s) - t)) s after scripts/run.sh started"
tools env DISPLAY=":$display" "$xwindow" close "$wid"
status=0
timeout 10 tail --pid="$app" -f /dev/null || failed "$logs/run.log" "the program did not end when closed"
wait "$app" || status=$?
[ "$status" -eq 0 ] || failed "$logs/run.log" "the program ended with status $status when closed"
kill "$xvfb"
say "run machine: closed, status 0"

say "package machine: apt-get install ./$deb, two users"
package=$(machine package)
share_x "$package"
cp "$test/root/mirelune/build/$deb" "$test/root/mirelune/build/$dbgsym" "$package/root/"
x=$(xserver) && read -r display1 xvfb1 <<<"$x" && x=$(xserver) && read -r display2 xvfb2 <<<"$x" ||
    failed /dev/null "Xvfb did not start on the test machine"
bash "$package/root/mirelune/packaging/tests/fresh_install_test.sh" "$package" "/root/$deb" \
    "/root/$dbgsym" "$test" "$xwindow" "$display1" "$display2" >"$logs/package.log" 2>&1 ||
    failed "$logs/package.log" "installing and using the package"
kill "$xvfb1" "$xvfb2"
grep '^package:' "$logs/package.log" | sed 's/^/fresh: /'
say "PASS: both README commands and the package on new Debian 12 machines"
