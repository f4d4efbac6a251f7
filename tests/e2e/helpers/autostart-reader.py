# Whether GNOME's session starts an entry, read with GLib as it reads it.
import sys
from gi.repository import GLib
text = sys.stdin.read()
entry = GLib.KeyFile()
entry.load_from_data(text, len(text.encode()), GLib.KeyFileFlags.NONE)
def boolean(key):
    try:
        return entry.get_boolean("Desktop Entry", key)
    except GLib.Error:
        return False
keys = entry.get_keys("Desktop Entry")[0]
off = boolean("Hidden") or ("X-GNOME-Autostart-enabled" in keys
                            and not boolean("X-GNOME-Autostart-enabled"))
print("off" if off else "on")
