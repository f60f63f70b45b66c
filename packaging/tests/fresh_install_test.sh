#!/usr/bin/env bash
# Installs the Debian package and its debug package on a brand-new Debian 12 machine as a user
# would, lets two ordinary users start and close it at the same time, and removes both again.
# Run by scripts/fresh-machine.sh, as root, outside the machines:
#   fresh_install_test.sh MACHINE DEB DBGSYM TOOLS XWINDOW DISPLAY1 DISPLAY2
# MACHINE: the new system's root; DEB, DBGSYM: the packages' paths inside it. TOOLS: the root of
# a system with xdotool and XWINDOW (the end-to-end tests' window helper), whose X servers
# DISPLAY1 and DISPLAY2 MACHINE can reach. Lines that start with "package:" say what passed.
set -euo pipefail
machine=$1 deb=$2 dbgsym=$3 tools=$4 xwindow=$5
displays=("$6" "$7")

fail() {
    echo "FAIL: $*" >&2
    exit 1
}
on() { chroot "$machine" "$@"; }
probe() { # probe DISPLAY CMD...
    local display=$1
    shift
    chroot "$tools" env DISPLAY=":$display" "$@"
}
# What the program could change under /usr and /etc: every entry's type, size, times (the
# change time moves with any write), mode, owner and link target.
snapshot() { on find /usr /etc -printf '%p %y %s %T@ %C@ %m %U:%G %l\n' | sort; }

# --no-install-recommends: the Depends alone must be enough to run on X11.
on env DEBIAN_FRONTEND=noninteractive apt-get update -qq
on env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "$deb"
[ "$(on dpkg-query -W -f '${db:Status-Status}' mirelune)" = installed ] || fail "not installed"
on dpkg-query -L mirelune >"$machine/root/mirelune.files"
echo "package: installed with apt-get, $(wc -l <"$machine/root/mirelune.files") paths"
# The debug package, as one installs it to read a crash report: the debug information of the
# program that is installed, found where debuggers look for it, by the program's build id.
on env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "$dbgsym"
[ "$(on dpkg-query -W -f '${db:Status-Status}' mirelune-dbgsym)" = installed ] ||
    fail "mirelune-dbgsym not installed"
on dpkg-query -L mirelune-dbgsym >>"$machine/root/mirelune.files"
# readelf is the host's, which built the program; its words are read in English.
id=$(LC_ALL=C readelf --notes "$machine/usr/lib/mirelune/mirelune" | sed -n 's/.*Build ID: *//p')
debug=/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug
[ -n "$id" ] && [ -f "$machine$debug" ] || fail "no debug information at $debug"
echo "package: mirelune-dbgsym installed, the program's debug information at $debug"

users=(alice bob)
bob_folder=/home/bob/.local/share/mirelune
# Each with the runtime folder a login session gives.
for user in "${users[@]}"; do
    on useradd --create-home "$user"
    uid=$(on id -u "$user")
    on install -d -m 0700 -o "$user" -g "$user" "/run/user/$uid"
done
# bob has used it before: one favourite, written as the program writes them (code page 932,
# CR LF): (＾▽＾)
on runuser -u bob -- mkdir -p -m 0700 "$bob_folder"
printf '(\x81\x4f\x81\xa4\x81\x4f)\r\n' >"$machine$bob_folder/favorites.txt"
on chown bob:bob "$bob_folder/favorites.txt"
cp -p "$machine$bob_folder/favorites.txt" "$machine/root/bob-before.txt"

snapshot >"$machine/root/before.txt"
pids=()
for i in 0 1; do
    user=${users[$i]}
    on runuser -u "$user" -- env -i HOME="/home/$user" USER="$user" LOGNAME="$user" \
        PATH=/usr/local/bin:/usr/bin:/bin LANG=C.UTF-8 DISPLAY=":${displays[$i]}" \
        XDG_RUNTIME_DIR="/run/user/$(on id -u "$user")" mirelune \
        >"$machine/root/$user.log" 2>&1 &
    pids+=($!)
done
windows=()
for i in 0 1; do
    user=${users[$i]} display=${displays[$i]}
    wid=$(probe "$display" timeout 20 xdotool search --sync --onlyvisible --name '^Mirelune$' \
        2>/dev/null | head -n 1) || true
    if [ -z "$wid" ]; then
        shown=$(probe "$display" xdotool search --onlyvisible --name . getwindowname %@ 2>/dev/null |
            tr '\n' ' ') || true
        cat "$machine/root/$user.log"
        fail "$user: no Mirelune window within 20 s (windows shown: ${shown:-none})"
    fi
    pid=$(probe "$display" xdotool getwindowpid "$wid")
    [ "$(stat -c %u "/proc/$pid")" = "$(on id -u "$user")" ] ||
        fail "$user: the window's process is not $user's"
    [ "$(readlink "/proc/$pid/exe")" = "$(realpath "$machine/usr/lib/mirelune/mirelune")" ] ||
        [ "$(readlink "/proc/$pid/exe")" = "$(realpath "$machine/usr/libexec/mirelune/mirelune")" ] ||
        fail "$user: the window belongs to $(readlink "/proc/$pid/exe")"
    windows+=("$wid")
done
echo "package: both users' windows are mapped at the same time"

for i in 0 1; do
    probe "${displays[$i]}" "$xwindow" close "${windows[$i]}"
done
for i in 0 1; do
    status=0
    timeout 10 tail --pid="${pids[$i]}" -f /dev/null || fail "${users[$i]}: did not end when closed"
    wait "${pids[$i]}" || status=$?
    [ "$status" -eq 0 ] || fail "${users[$i]}: ended with status $status when closed"
done
echo "package: both closed with status 0"

snapshot >"$machine/root/after.txt"
diff "$machine/root/before.txt" "$machine/root/after.txt" ||
    fail "running the program changed /usr or /etc"
out=$(on dpkg --verify mirelune) || true
[ -z "$out" ] || fail "the package's files changed: $out"
echo "package: nothing under /usr or /etc changed"

# Each user's own folder, readable by them only, holding their favourites and nothing else.
for user in "${users[@]}"; do
    folder=/home/$user/.local/share/mirelune
    [ -d "$machine$folder" ] || fail "$user: no $folder"
    [ "$(on stat -c '%a %U' "$folder")" = "700 $user" ] ||
        fail "$user: $folder is $(on stat -c '%a %U' "$folder")"
    [ "$(ls -A "$machine$folder")" = favorites.txt ] ||
        fail "$user: $folder holds $(ls -A "$machine$folder" | tr '\n' ' ')"
    [ "$(on stat -c %U "$folder/favorites.txt")" = "$user" ] ||
        fail "$user: favorites.txt is not $user's"
done
[ ! -s "$machine/home/alice/.local/share/mirelune/favorites.txt" ] ||
    fail "alice: a favourite she never added"
cmp "$machine/root/bob-before.txt" "$machine$bob_folder/favorites.txt" ||
    fail "bob: his favourite changed"
echo "package: each user has a private folder of their own; bob's favourite is unchanged"

# Removing the program takes the debug package, which depends on it, away too.
on env DEBIAN_FRONTEND=noninteractive apt-get remove -y -q mirelune
for package in mirelune mirelune-dbgsym; do
    status=$(on dpkg-query -W -f '${db:Status-Status}' "$package" 2>/dev/null) || true
    [ -z "$status" ] || [ "$status" = not-installed ] ||
        fail "after apt-get remove, $package is $status"
done
while read -r path; do
    [ -e "$machine$path" ] || [ -L "$machine$path" ] || continue
    # dpkg-deb's packages list their root as "/.".
    [ "$path" != /. ] || continue
    # Folders shared with other packages (/usr/share/man, ...) stay, of course.
    [ -d "$machine$path" ] && on dpkg-query -S "$path" >/dev/null 2>&1 && continue
    fail "left behind by apt-get remove: $path"
done <"$machine/root/mirelune.files"
echo "package: apt-get remove left none of the two packages' files"
