"""Prints, as JSON, what a screen reader reads of one program over AT-SPI: each accessible
object's role, name, description, text and states, its children below it. Run by the tests
with a Python that has pyatspi (Debian's python3-pyatspi), on the session bus of the environment.

    atspi_tree.py PID [MAX_CHILDREN]   the tree; null while no application of that process is
                                       registered
    atspi_tree.py --popup PID          "ready" once listening, then the first popup menu of
                                       that process to show, with its items, as a screen reader
                                       hears of it: popup menus are in no tree
    atspi_tree.py --text-inserted PID  "ready", then the first text that an object of that
                                       process says it shows anew, with the object's role and
                                       name"""

import json
import sys

import pyatspi
from gi.repository import GLib


def shown_text(accessible):
    """What an object shows as text, as Orca reads a drop-down's value; None without any."""
    try:
        return accessible.queryText().getText(0, -1)
    except NotImplementedError:
        return None


def node(accessible, max_children, depth=0):
    states = sorted(pyatspi.stateToString(s) for s in accessible.getState().getStates())
    children = []
    if depth < 8:
        for i in range(min(accessible.childCount, max_children)):
            child = accessible.getChildAtIndex(i)
            if child is not None:
                children.append(node(child, max_children, depth + 1))
    return {"role": accessible.getRoleName(), "name": accessible.name,
            "description": accessible.description, "text": shown_text(accessible),
            "states": states,
            "child_count": accessible.childCount, "children": children}


def listen(pid, event_name, present):
    """Prints "ready" once listening, then present(event) for the first event of that kind from
    the process for which it gives something, as JSON."""

    def on_event(event):
        try:
            if event.source.get_process_id() != pid:
                return
            told = present(event)
        except Exception:  # an object that went away while being read
            return
        if told is None:
            return
        print(json.dumps(told, ensure_ascii=False), flush=True)
        pyatspi.Registry.stop()

    pyatspi.Registry.registerEventListener(on_event, event_name)
    GLib.idle_add(lambda: print("ready", flush=True))
    pyatspi.Registry.start()


def popup(event):
    """A popup menu that shows, with its items."""
    if event.detail1 and event.source.getRoleName() in ("popup menu", "menu"):
        return node(event.source, 40)
    return None


def text_inserted(event):
    """Text that an object says it now shows, with the object's role and name."""
    return {"role": event.source.getRoleName(), "name": event.source.name,
            "inserted": event.any_data}


def main():
    if sys.argv[1] == "--popup":
        listen(int(sys.argv[2]), "object:state-changed:showing", popup)
        return
    if sys.argv[1] == "--text-inserted":
        listen(int(sys.argv[2]), "object:text-changed:insert", text_inserted)
        return
    pid = int(sys.argv[1])
    max_children = int(sys.argv[2]) if len(sys.argv) > 2 else 40
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        try:
            if app is not None and app.get_process_id() == pid:
                print(json.dumps(node(app, max_children), ensure_ascii=False))
                return
        except Exception:  # an application that went away while being read
            continue
    print("null")


if __name__ == "__main__":
    main()
