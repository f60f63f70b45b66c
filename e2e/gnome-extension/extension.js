// What the end-to-end tests need of GNOME Shell that its own bus interfaces do not give: where
// each window is, which one has the focus or asks for attention, a window manager's close and
// move, the overview's search and what it shows, and
// the overview out of the way once the shell has started. Exported on the session bus as org.mirelune.E2eShell.
/* exported init */
const { Gio } = imports.gi;
const Main = imports.ui.main;

const IFACE = `<node><interface name="org.mirelune.E2eShell">
  <method name="Windows"><arg type="s" direction="out"/></method>
  <method name="Close"><arg type="i" direction="in"/></method>
  <method name="Move"><arg type="i" direction="in"/><arg type="i" direction="in"/>
    <arg type="i" direction="in"/></method>
  <method name="Ready"><arg type="b" direction="out"/></method>
  <method name="Pointer"><arg type="ai" direction="out"/></method>
  <method name="Search"><arg type="s" direction="in"/></method>
  <method name="SearchResults"><arg type="s" direction="in"/><arg type="s" direction="out"/>
  </method>
  <method name="LaunchSearch"><arg type="s" direction="in"/><arg type="as" direction="in"/>
  </method>
</interface></node>`;

// The overview's search provider of the desktop entry's id, null when there is none.
function searchProvider(desktopId) {
    const results = Main.overview._overview._controls._searchController._searchResults;
    return results._providers.find(p => p.appInfo && p.appInfo.get_id() === desktopId) || null;
}

class Service {
    constructor(shown) {
        this._shown = shown;
    }

    Windows() {
        const focus = global.display.focus_window;
        return JSON.stringify(global.get_window_actors().map(actor => {
            const w = actor.meta_window;
            const frame = w.get_frame_rect();
            return {
                pid: w.get_pid(), name: w.get_title(), app_id: w.get_wm_class(),
                x: frame.x, y: frame.y, width: frame.width, height: frame.height,
                active: w === focus, attention: w.demands_attention || w.urgent,
                id: w.get_id(), maximized: w.get_maximized() !== 0,
                shown: this._shown.has(w.get_id()),
            };
        }));
    }

    Close(pid) {
        for (const actor of global.get_window_actors()) {
            if (actor.meta_window.get_pid() === pid)
                actor.meta_window.delete(global.get_current_time());
        }
    }

    // A person's drag of the window's title bar to (x, y).
    Move(pid, x, y) {
        for (const actor of global.get_window_actors()) {
            if (actor.meta_window.get_pid() === pid)
                actor.meta_window.move_frame(true, x, y);
        }
    }

    Pointer() {
        const [x, y] = global.get_pointer();
        return [x, y];
    }

    // The overview's search with the text in its field, as typed, the field with the keys.
    Search(text) {
        Main.overview.show();
        Main.overview.searchEntry.set_text(text);
        Main.overview.searchEntry.grab_key_focus();
    }

    // What the overview shows of a search provider's results, by its desktop entry's id:
    // [{name, description}] in the order shown; null while the shell has no such provider.
    SearchResults(desktopId) {
        const provider = searchProvider(desktopId);
        if (!provider)
            return 'null';
        return JSON.stringify(provider.display._content.get_children().map(child => ({
            name: child.metaInfo.name, description: child.metaInfo.description || '',
        })));
    }

    // What a click on a provider's icon beside its results does.
    LaunchSearch(desktopId, terms) {
        searchProvider(desktopId).launchSearch(terms);
        Main.overview.toggle();
    }

    // True once the shell has started and left the overview it starts in.
    Ready() {
        if (Main.layoutManager._startingUp)
            return false;
        Main.overview.hide();
        return !Main.overview.visible && !Main.overview.animationInProgress;
    }
}

class Extension {
    enable() {
        // The windows shown once: a window is placed as it is first shown, and until then
        // its frame stands at 0, 0.
        this._shown = new Set();
        this._created = global.display.connect('window-created', (display, window) => {
            window.connect('shown', () => this._shown.add(window.get_id()));
        });
        this._exported = Gio.DBusExportedObject.wrapJSObject(IFACE, new Service(this._shown));
        this._exported.export(Gio.DBus.session, '/org/mirelune/E2eShell');
        this._name = Gio.bus_own_name_on_connection(Gio.DBus.session, 'org.mirelune.E2eShell',
            Gio.BusNameOwnerFlags.NONE, null, null);
    }

    disable() {
        global.display.disconnect(this._created);
        this._exported.unexport();
        Gio.bus_unown_name(this._name);
    }
}

function init() {
    return new Extension();
}
