# Types keys through mutter's RemoteDesktop D-Bus interface. Holds one remote
# desktop session (and so one virtual keyboard) while it runs: reads a line
# of xdotool key names, types them, answers "ok" (or "error: ...").
import sys, time
from gi.repository import Gio, GLib

NAME = "org.gnome.Mutter.RemoteDesktop"
SESSION = NAME + ".Session"
KEYSYMS = {"ctrl": 0xffe3, "alt": 0xffe9, "shift": 0xffe1, "Return": 0xff0d,
           "Escape": 0xff1b, "Tab": 0xff09, "space": 0x20, "F4": 0xffc1,
           "super": 0xffeb, "Up": 0xff52, "F10": 0xffc7}
bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)

def call(path, iface, method, args=None, reply=None):
    return bus.call_sync(NAME, path, iface, method, args,
                         GLib.VariantType(reply) if reply else None, 0, 10000, None)

def keysym(name):
    return KEYSYMS.get(name) or KEYSYMS.get(name.lower()) or ord(name.lower())

def key(path, sym, pressed):
    call(path, SESSION, "NotifyKeyboardKeysym", GLib.Variant("(ub)", (sym, pressed)))

try:
    path = call("/org/gnome/Mutter/RemoteDesktop", NAME, "CreateSession", None,
                "(o)").unpack()[0]
    call(path, SESSION, "Start")
    # mutter adds the virtual keyboard to its seat at the first key: a
    # client that appears later has a keyboard from its start.
    key(path, KEYSYMS["shift"], True)
    key(path, KEYSYMS["shift"], False)
except GLib.Error as error:
    print("error: " + error.message, flush=True)
    sys.exit(1)
print("ready", flush=True)
for line in sys.stdin:
    try:
        for chord in line.split():
            syms = [keysym(part) for part in chord.split("+")]
            for sym in syms:
                key(path, sym, True)
            for sym in reversed(syms):
                key(path, sym, False)
        print("ok", flush=True)
    except GLib.Error as error:
        print("error: " + error.message, flush=True)
