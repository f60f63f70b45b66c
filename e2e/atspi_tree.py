"""Prints, as JSON, what a screen reader reads of one program over AT-SPI: each accessible
object's role, name, description, text and states, its children below it. Run by the tests
with a Python that has pyatspi (Debian's python3-pyatspi), on the session bus of the environment.

    atspi_tree.py PID [MAX_CHILDREN]   the tree; null while no application of that process is
                                       registered
    atspi_tree.py --popup PID          "ready" once listening, then the first popup menu of
                                       that process to show, with its items, as a screen reader
                                       hears of it: popup menus are in no tree"""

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


def wait_for_popup(pid):
    """Prints the first popup menu of the process that shows, with its items."""

    def on_showing(event):
        try:
            source = event.source
            if (not event.detail1 or source.get_process_id() != pid
                    or source.getRoleName() not in ("popup menu", "menu")):
                return
            print(json.dumps(node(source, 40), ensure_ascii=False), flush=True)
        except Exception:  # a menu that went away while being read
            return
        pyatspi.Registry.stop()

    pyatspi.Registry.registerEventListener(on_showing, "object:state-changed:showing")
    GLib.idle_add(lambda: print("ready", flush=True))
    pyatspi.Registry.start()


def main():
    if sys.argv[1] == "--popup":
        wait_for_popup(int(sys.argv[2]))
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
