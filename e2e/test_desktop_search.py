"""The desktop's search on the desktops themselves, with the shipped catalogue: GNOME Shell's
overview finds Mirelune's faces through its search provider file and the bus, and activating
one copies it; KRunner's calls, as KRunner makes them on KDE's Wayland session, find them and
Run copies one, which wl-paste reads."""

import json
import shutil
import unittest
from pathlib import Path

from desktops import DESKTOP_ID, GnomeShellWayland, KWinWayland
from harness import MainWindow, tool
from searchbus import BUS_NAME, RUNNER, service_file

SHELL = ("org.mirelune.E2eShell", "/org/mirelune/E2eShell")


class InstalledSearch:
    """The program, its keeper and the search service in the folder with the shipped
    catalogue, and the bus's service file (and GNOME Shell's provider file) in a data folder of
    the system's, as the package puts them in /usr/share: one of the test's own, first among
    them."""

    def add_helpers(self):
        super().add_helpers()
        self.install_program()
        self.install_keeper()
        shipped = Path(tool("MIRELUNE_APP_DIR"))
        for name in ("data.hed", "words.txt"):
            if (shipped / name).exists():
                shutil.copy2(shipped / name, self.folder / name)
        shutil.copy2(tool("MIRELUNE_SEARCH"), self.folder / "mirelune-search")
        services = self.work / "system-data/dbus-1/services"
        services.mkdir(parents=True)
        (services / f"{BUS_NAME}.service").write_text(service_file(self.folder / "mirelune-search"))

    def start_compositor(self):
        self.base_env["XDG_DATA_DIRS"] = f"{self.work / 'system-data'}:/usr/local/share:/usr/share"
        return super().start_compositor()


class GnomeShellWaylandOverview(InstalledSearch, GnomeShellWayland):
    def add_helpers(self):
        super().add_helpers()
        # The shell reads search providers from the system's data folders alone.
        providers = self.work / "system-data/gnome-shell/search-providers"
        providers.mkdir(parents=True)
        shutil.copy2(tool("MIRELUNE_SEARCH_PROVIDER"), providers)
        self.install_entry()  # the provider's DesktopId

    def shown(self):
        found = json.loads(self.agent.call(*SHELL, "org.mirelune.E2eShell.SearchResults", "(s)",
                                           f"('{DESKTOP_ID}.desktop',)")[0])
        return found or None

    def test_the_overview_finds_neko_and_enter_copies_the_first_face(self):
        self.agent.call(*SHELL, "org.mirelune.E2eShell.Search", "(s)", "('ねこ',)")
        shown = self.wait_for(self.shown, "Mirelune's results in the overview")
        self.assertEqual(shown[0]["description"], "猫", f"the first result's category: {shown}")
        self.assertTrue(all(r["description"] for r in shown), "each with its category")
        copied = self.copied(lambda: self.key("Return"))
        self.assertEqual(copied.decode(), shown[0]["name"])

    def test_the_icon_beside_the_results_opens_the_window_with_the_search(self):
        # A GNOME session hands its display to what the bus starts.
        self.agent.call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                        "org.freedesktop.DBus.UpdateActivationEnvironment", "(a{ss})",
                        "({'WAYLAND_DISPLAY': 'wayland-gnome', 'XDG_SESSION_TYPE': 'wayland'},)")
        self.agent.call(*SHELL, "org.mirelune.E2eShell.Search", "(s)", "('ねこ',)")
        self.wait_for(self.shown, "Mirelune's results in the overview")
        self.agent.call(*SHELL, "org.mirelune.E2eShell.LaunchSearch", "(sas)",
                        f"('{DESKTOP_ID}.desktop', ['ねこ'])")
        view = self.wait_for(lambda: next((v for v in self.views() if v["name"] == "Mirelune"),
                                          None), "the window the search opened")
        main = MainWindow(self, None, view["window"])
        # Its list shows the words' results, where a plain start shows no favourites.
        self.wait_for(lambda: main.text_rows(main.shot()) > 3, "the results in the window")


class KRunnerOnKWinWayland(InstalledSearch, KWinWayland):
    def runner(self, method, sig=None, args=None):
        return self.agent.call(BUS_NAME, RUNNER[0], f"{RUNNER[1]}.{method}", sig, args)

    def test_match_finds_neko_and_run_copies_the_face_for_wl_paste(self):
        # A Plasma session hands its display to what the bus starts.
        self.agent.call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                        "org.freedesktop.DBus.UpdateActivationEnvironment", "(a{ss})",
                        "({'WAYLAND_DISPLAY': 'wayland-kde'},)")
        # KRunner asks a D-Bus runner for its actions once, then matches as the user types.
        self.assertEqual([a[0] for a in self.runner("Actions")[0]], ["open"])
        matches = self.runner("Match", "(s)", "('ねこ',)")[0]
        self.assertTrue(matches, "matches for ねこ")
        match_id, face, subtext = matches[0][0], matches[0][1], matches[0][5]["subtext"]
        self.assertEqual(subtext, "猫")
        copied = self.copied(lambda: self.runner("Run", "(ss)", f"('{match_id}', '')"))
        self.assertEqual(copied.decode(), face)


if __name__ == "__main__":
    unittest.main()
