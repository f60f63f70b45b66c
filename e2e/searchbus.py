"""The desktop's search service on a session bus of the test's own that starts it from the
application folder, as the desktop's bus starts the installed one from lib/mirelune; and calls
to it as GNOME Shell and KRunner make them, through the bus agent (busagent.py)."""

import json
import os
import shutil
import subprocess
import time
from pathlib import Path

from desktops import BusAgent, print_address
from harness import stop_process, tool

BUS_NAME = "org.mirelune.Mirelune.SearchProvider"
PROVIDER = "/org/mirelune/Mirelune/SearchProvider", "org.gnome.Shell.SearchProvider2"
RUNNER = "/org/mirelune/Mirelune/Runner", "org.kde.krunner1"

BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir={work}</listen>
  <servicedir>{services}</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


def service_file(exe):
    return f"[D-BUS Service]\nName={BUS_NAME}\nExec={exe}\n"


def text(value):
    """A value as GLib's text for it, the call's signature giving the types."""
    if isinstance(value, str):
        return json.dumps(value, ensure_ascii=False)
    if isinstance(value, (list, tuple)):
        inner = ", ".join(text(v) for v in value)
        if isinstance(value, list):
            return f"[{inner}]"
        return f"({inner},)" if len(value) == 1 else f"({inner})"
    return str(value)


class SearchBus(BusAgent):
    """A private session bus that starts the service on demand, and the test's hands on it:
    the bus agent, run as the test's own user. An error reply is a RuntimeError."""

    def __init__(self, case, work, env, log):
        services = work / "services"
        services.mkdir(parents=True, exist_ok=True)
        exe = work / "app" / "mirelune-search"
        shutil.copy2(tool("MIRELUNE_SEARCH"), exe)
        (services / f"{BUS_NAME}.service").write_text(service_file(exe))
        config = work / "bus.conf"
        config.write_text(BUS_CONFIG.format(work=work, services=services))
        self.bus, self.address = print_address(
            ["dbus-daemon", f"--config-file={config}", "--nofork", "--print-address={fd}"],
            env, log, "the session bus")
        self.case = case
        self.process = subprocess.Popen(
            ["/usr/bin/python3", "-B", str(Path(__file__).with_name("busagent.py"))],
            env=dict(env, DBUS_SESSION_BUS_ADDRESS=self.address), stdin=subprocess.PIPE,
            stdout=subprocess.PIPE, stderr=log)

    def service(self, where, method, sig=None, args=None, op="call", **more):
        """A call to the service (or, with op, another of the agent's requests about one)."""
        path, iface = where
        return self.ask(op=op, dest=BUS_NAME, path=path, iface=iface, method=method, sig=sig,
                        args=text(args) if sig else None, **more)

    def results(self, terms):
        return self.service(PROVIDER, "GetInitialResultSet", "(as)", (terms,))[0]

    def metas(self, ids):
        return self.service(PROVIDER, "GetResultMetas", "(as)", (ids,))[0]

    def faces(self, terms):
        """The names (faces) of what the provider finds, in its order."""
        return [meta["name"] for meta in self.metas(self.results(terms))]

    def match(self, query):
        return self.service(RUNNER, "Match", "(s)", (query,))[0]

    def run(self, match_id, action=""):
        return self.service(RUNNER, "Run", "(ss)", (match_id, action))

    def service_pid(self):
        """The running service's process id, None when none runs."""
        try:
            return self.call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                             "org.freedesktop.DBus.GetConnectionUnixProcessID", "(s)",
                             text((BUS_NAME,)))[0]
        except RuntimeError:
            return None

    def stop(self):
        pid = self.service_pid()
        super().stop()
        stop_process(self.bus)
        if pid:
            try:
                os.kill(pid, 15)
            except ProcessLookupError:
                pass


def resident_kib(pid):
    """The process's resident memory, from /proc."""
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return None


def gone(pid, seconds):
    deadline = time.monotonic() + seconds
    while os.path.exists(f"/proc/{pid}") and time.monotonic() < deadline:
        time.sleep(0.05)
    return not os.path.exists(f"/proc/{pid}")
