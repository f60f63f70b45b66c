"""Two ordinary users of one machine, made for one test and removed after it: the one whose
program it is, and another who shares a folder with them. Root makes them with useradd, runs
each one's commands with setpriv, and gives files away with chown, as another user making them
would leave them."""

import hashlib
import os
import pwd
import secrets
import shutil
import subprocess
import time
import unittest
from pathlib import Path


def _retry(command, seconds=20):
    """Runs a user administration command, again while another test holds /etc/passwd's lock
    (useradd and userdel from tests side by side)."""
    deadline = time.monotonic() + seconds
    while True:
        result = subprocess.run(command, capture_output=True, text=True)
        if result.returncode == 0:
            return
        if time.monotonic() > deadline:
            raise RuntimeError(f"{' '.join(command)}: {result.stderr.strip()}")
        time.sleep(0.1)


def _remove(case, name):
    # Not while a program of the test still runs as the user (a failed test leaves them).
    for program in case.programs:
        program.stop()
    _retry(["userdel", name])


class User:
    def __init__(self, name, home):
        entry = pwd.getpwnam(name)
        self.name, self.uid, self.gid, self.home = name, entry.pw_uid, entry.pw_gid, home

    def command(self, command):
        """command, run as this user alone (no supplementary groups)."""
        return ["setpriv", f"--reuid={self.uid}", f"--regid={self.gid}", "--clear-groups",
                "--"] + [str(part) for part in command]

    def run(self, *command, check=True):
        return subprocess.run(self.command(command), capture_output=True, check=check,
                              timeout=10)

    def give(self, path):
        """Makes a file, folder or link this user's, as if they had made it themselves."""
        os.chown(path, self.uid, self.gid, follow_symlinks=False)


def make_users(case, *roles):
    """One new user for each role, each with a home of their own (0700) in the test's folder,
    removed again when the test ends. Skips unless running as root with useradd and setpriv."""
    if os.geteuid() != 0:
        raise unittest.SkipTest("only root can make the test's users")
    for program in ("useradd", "userdel", "setpriv"):
        if not shutil.which(program):
            raise unittest.SkipTest(f"{program} is not installed")
    users = []
    for role in roles:
        name = f"ml{role[:6]}{secrets.token_hex(3)}"
        home = case.work / f"home-{role}"
        home.mkdir(mode=0o700)
        _retry(["useradd", "--no-create-home", "--home-dir", str(home), "--shell",
                "/usr/sbin/nologin", "--user-group", name])
        case.addCleanup(_remove, case, name)
        user = User(name, home)
        user.give(home)
        users.append(user)
    return users


def claim_base(folder):
    """The claim's files' name for an application folder, without their endings: as the
    program names them, after the folder's real path."""
    canonical = os.path.realpath(folder)
    return "mirelune-" + hashlib.sha256(canonical.encode()).hexdigest()[:16]


def runtime_stand_in(user):
    """Qt's stand-in for a missing runtime folder."""
    return Path("/tmp") / f"runtime-{user.name}"
