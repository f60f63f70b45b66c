"""mirelune-e2e bus agent: the test's hands on a desktop's session bus, run as the desktop's
user (the bus lets in no one else). It reads one JSON request a line and answers each with one
JSON line, {"ok": result} or {"error": text}:
  {"op": "call", "dest", "path", "iface", "method", "sig", "args"}
                   a method call; args as GLib reads them from text for the signature sig
  {"op": "own", "name"}
                   owns a name on the bus, for services that answer only known callers
  {"op": "kwin", "source"}
                   runs a KWin script; what it hands to report(value) comes back
  {"op": "capture", "dest", "path", "iface", "method", "sig", "args", "file"}
                   a call that writes to a pipe it is given as its last argument (a
                   screenshot); what comes through the pipe is written to file
  {"op": "read", "dest", "path", "iface", "method", "sig", "args"}
                   a call that answers with a file descriptor to read (a clipboard); the
                   result is what was read, in hex
  {"op": "flood", "dest", "path", "iface", "method", "sig", "args", "count"}
                   the call sent count times at once, no answer waited for
  {"op": "calls", "calls": [{"dest", "path", "iface", "method", "sig", "args"}, ...], "gap"}
                   method calls sent one after the other, gap seconds apart, without waiting
                   for answers, so that a busy service takes them in no further apart (a
                   click's press and release); the result is their results, in order
It uses python3-gi and runs under the system's Python.
"""

import json
import os
import sys
import tempfile
import threading

from gi.repository import Gio, GLib

AGENT_XML = """<node><interface name="org.mirelune.E2eAgent">
<method name="Report"><arg type="s" direction="in"/></method></interface></node>"""
WAIT_MS = 10000

bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
reports = []


def on_call(connection, sender, path, iface, method, params, invocation):
    reports.append(params.unpack()[0])
    invocation.return_value(None)


bus.register_object("/Agent", Gio.DBusNodeInfo.new_for_xml(AGENT_XML).interfaces[0], on_call,
                    None, None)


def variant_args(request):
    return GLib.Variant.parse(GLib.VariantType.new(request["sig"]), request["args"], None,
                              None) if request.get("sig") else None


def call(request, fds=None):
    result, out_fds = bus.call_with_unix_fd_list_sync(
        request["dest"], request["path"], request["iface"], request["method"],
        variant_args(request), None, Gio.DBusCallFlags.NONE, WAIT_MS, fds, None)
    return result, out_fds


def wait_report():
    context = GLib.MainContext.default()
    deadline = GLib.get_monotonic_time() + WAIT_MS * 1000
    while not reports and GLib.get_monotonic_time() < deadline:
        context.iteration(False) or GLib.usleep(10000)
    if not reports:
        raise RuntimeError("the script reported nothing")
    return reports.pop(0)


def kwin(request):
    source = ("function report(value) { callDBus(%s, '/Agent', 'org.mirelune.E2eAgent', "
              "'Report', JSON.stringify(value)); }\n" % json.dumps(bus.get_unique_name())
              + request["source"])
    with tempfile.NamedTemporaryFile("w", suffix=".js", delete=False) as script:
        script.write(source)
    name = os.path.basename(script.name)
    try:
        number = bus.call_sync("org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting",
                               "loadScript", GLib.Variant("(ss)", (script.name, name)), None,
                               Gio.DBusCallFlags.NONE, WAIT_MS, None).unpack()[0]
        if number < 0:
            raise RuntimeError("KWin did not load the script")
        # start() runs the scripts loaded and not yet running: this one.
        bus.call_sync("org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting", "start", None,
                      None, Gio.DBusCallFlags.NONE, WAIT_MS, None)
        return json.loads(wait_report())
    finally:
        bus.call_sync("org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting", "unloadScript",
                      GLib.Variant("(s)", (name,)), None, Gio.DBusCallFlags.NONE, WAIT_MS, None)
        os.unlink(script.name)


def drain(fd, chunks):
    with os.fdopen(fd, "rb") as source:
        while chunk := source.read(65536):
            chunks.append(chunk)


def capture(request):
    read_end, write_end = os.pipe()
    chunks = []
    reader = threading.Thread(target=drain, args=(read_end, chunks))
    reader.start()
    fds = Gio.UnixFDList.new()
    index = fds.append(write_end)
    request = dict(request, args=request["args"].replace("{fd}", f"handle {index}"))
    try:
        result, _ = call(request, fds)
    finally:
        os.close(write_end)
        del fds
    reader.join(WAIT_MS / 1000)
    with open(request["file"], "wb") as out:
        out.write(b"".join(chunks))
    return result.unpack()


def read(request):
    result, fds = call(request)
    fd = fds.steal_fds()[result.unpack()[0]]
    chunks = []
    drain(fd, chunks)
    return b"".join(chunks).hex()


def calls(request):
    results = {}

    def done(connection, result, i):
        try:
            results[i] = connection.call_finish(result).unpack()
        except GLib.Error as error:
            results[i] = error

    for i, each in enumerate(request["calls"]):
        if i:
            GLib.usleep(int(request.get("gap", 0) * 1e6))
        bus.call(each["dest"], each["path"], each["iface"], each["method"], variant_args(each),
                 None, Gio.DBusCallFlags.NONE, WAIT_MS, None, done, i)
    context = GLib.MainContext.default()
    while len(results) < len(request["calls"]):
        context.iteration(True)
    answers = [results[i] for i in range(len(results))]
    failed = [a for a in answers if isinstance(a, GLib.Error)]
    if failed:
        raise RuntimeError(failed[0].message)
    return answers


def own(request):
    reply = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus",
                          "org.freedesktop.DBus", "RequestName",
                          GLib.Variant("(su)", (request["name"], 4)), None,
                          Gio.DBusCallFlags.NONE, WAIT_MS, None)
    return reply.unpack()[0]


def flood(request):
    for _ in range(request["count"]):
        bus.call(request["dest"], request["path"], request["iface"], request["method"],
                 variant_args(request), None, Gio.DBusCallFlags.NONE, -1, None, None, None)
    bus.flush_sync(None)
    return request["count"]


OPS = {"call": lambda r: call(r)[0].unpack(), "own": own, "kwin": kwin,
       "capture": capture, "read": read, "flood": flood, "calls": calls}

for line in sys.stdin:
    request = json.loads(line)
    try:
        answer = {"ok": OPS[request["op"]](request)}
    except Exception as error:  # told to the test, which decides
        answer = {"error": f"{type(error).__name__}: {error}"}
    print(json.dumps(answer, default=str), flush=True)
