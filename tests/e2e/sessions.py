"""Desktop sessions for the end-to-end tests, and the accessibility reader.

A user runs Tavolin under a window manager or a Wayland compositor, never on
a bare X server. This module starts, for one test, the session the program
runs in, and reads what a screen reader reads:

    "xvfb"     a private Xvfb without a window manager (harness.XServer)
    "openbox"  a private Xvfb managed by Debian's openbox
    "sway"     Debian's sway headless, as the sandbox's user (never root, which
               sway refuses); the program runs natively on Wayland as that
               user
    "mutter"   Debian's mutter headless inside dbus-run-session, likewise
               as the sandbox's user; it has no window list: windows and boxes are
               found over AT-SPI (on mutter's own bus), keys go through its
               RemoteDesktop interface (remote_keyboard(), press())

Use from a test:

    box = self.sandbox(session="sway")   # or harness.Sandbox(self, session=...)
    x = box.use_x()                      # the session; starts it on first use
    program = box.start(x=True)          # runs in the session, as its user
    main = x.wait_window(program, harness.MAIN_TITLE)
    x.press(main, "ctrl+x")              # xdotool key names on every session
    question = x.wait_window(program, harness.CONFIRM_TITLE)

A test class parameterised over sessions sets SESSION (None is today's bare
Xvfb); TavolinTestCase.sandbox() passes it on, so an existing test runs under
openbox or sway by a subclass of two lines:

    class CloseUnderOpenboxTest(CloseTest):
        SESSION = "openbox"

The Xvfb, openbox and sway sessions have (handles are X window ids on X11,
sway container ids on Wayland):
    windows(program, title), wait_window(program, title),
    wait_no_window(program, title)   the program's windows by exact caption
    press(handle, *keys)             focuses the window, then types the keys
    focus(handle), focused_window()  the window with the keyboard focus
    geometry(handle)                 the client area (x, y, width, height)
    outer_geometry(handle)           the window with its frame
    frame_extents(handle)            (left, right, top, bottom) of the frame
    close_window(handle)             closes it as a user does (title bar's
                                     close button / the compositor's kill)
    screen()                         the primary screen (x, y, width, height)
    centre_of_screen(width, height)  where a window of that outer size is centred
    name, platform ("xcb"/"wayland"), managed (a window manager runs)
X11 sessions add active_window() (_NET_ACTIVE_WINDOW), x_client() (an
XClient on the display) and the methods of harness.XServer; sway adds
tree() and nodes(program) (swaymsg -t get_tree).

Box texts over AT-SPI (any session, and offscreen too):

    a11y = box.use_atspi()        # private session bus + AT-SPI bus; the
    program = box.start(x=True)   # program gets both, accessibility on
    alert = a11y.wait_alert(program, "Error reading cronfile!")
    alert.caption, alert.texts, alert.buttons
    a11y.alerts(program), a11y.wait_no_alert(program)
    a11y.wait_frame(program, harness.MAIN_TITLE)
    a11y.menu_items(program)      # (name, keys) of every menu item, in order

The tree is read by the system's /usr/bin/python3 with pyatspi (Debian's
python3-pyatspi), in a subprocess that prints JSON, whatever Python runs the
tests. Under openbox, sway and mutter the program always gets the session's
private bus (mutter's own under mutter), never one of the machine's; on the
bare Xvfb it gets one with use_atspi().

Every server and process started here is stopped by its process id (its
process group) in the test's cleanup: spawn() starts a helper process that
way, stop_process_group() ends one. Helpers started by spawn() also get a
SIGTERM when the test process dies before its cleanup (a killed test).
Sessions, their buses and helpers run as the sandbox's user
(Account.of_sandbox: a user id of the sandbox's own under root, see
userplaces.py); its popen_options() start a process as that user. A
missing program skips the test with the name of the Debian package that
brings it.
"""

import ctypes
import json
import os
import pwd
import re
import shlex
import shutil
import signal
import subprocess
import time

import harness
from harness import DEFAULT_TIMEOUT, wait_until

SYSTEM_PYTHON = "/usr/bin/python3"
ATSPI_LAUNCHER_PLACES = ("/usr/libexec/at-spi-bus-launcher",
                         "/usr/lib/at-spi2-core/at-spi-bus-launcher")
SCREEN = (1280, 1024)  # every session's one output


def require_programs(testcase, **programs):
    """Skips the test unless every program (name=package) is installed."""
    for program, package in programs.items():
        name = program.replace("_", "-")
        if shutil.which(name) is None:
            testcase.skipTest("%s is not installed (Debian package %s)" % (name, package))


# --------------------------------------------------------------------------
# Who runs the session


class Account:
    """The user a session and the program run as."""

    def __init__(self, uid, gid, name):
        self.uid, self.gid, self.name = uid, gid, name

    @classmethod
    def current(cls):
        return cls(os.geteuid(), os.getegid(), pwd.getpwuid(os.geteuid()).pw_name)

    @classmethod
    def of_sandbox(cls, sandbox):
        """The user a sandbox's programs run as: a user id of its own under
        root (no account has it), else ourselves."""
        if sandbox.uid == os.geteuid():
            return cls.current()
        return cls(sandbox.uid, sandbox.gid, "the sandbox's user %d" % sandbox.uid)

    @classmethod
    def unprivileged(cls, sandbox, testcase):
        """The sandbox's user, which must not be root (sway refuses root)."""
        account = cls.of_sandbox(sandbox)
        if account.uid == 0:
            testcase.skipTest("the session refuses to run as root, and the sandbox has no "
                              "user id of its own (%s)" % sandbox.places.reason)
        return account

    def is_current(self):
        return self.uid == os.geteuid()

    def popen_options(self):
        """Popen arguments that run a process as this user."""
        if self.is_current():
            return {}
        return {"user": self.uid, "group": self.gid, "extra_groups": []}

    def give(self, path):
        """Makes a folder and everything below it this user's."""
        if self.is_current():
            return
        for base, dirs, files in os.walk(path):
            os.chown(base, self.uid, self.gid)
            for name in files:
                os.chown(os.path.join(base, name), self.uid, self.gid, follow_symlinks=False)


def _process_gone(pid):
    try:
        with open("/proc/%d/stat" % pid) as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] == "Z"
    except OSError:
        return True


def stop_process_group(pid, popen=None, timeout=10.0):
    """Ends a process and the group it leads, by their id: TERM, then KILL."""
    for sig in (signal.SIGTERM, signal.SIGKILL):
        for target in (lambda: os.killpg(pid, sig), lambda: os.kill(pid, sig)):
            try:
                target()
            except (ProcessLookupError, PermissionError):
                pass
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            if popen is not None:
                if popen.poll() is not None:
                    return
            elif _process_gone(pid):
                return
            time.sleep(0.02)


def _end_with_parent():
    """In the child before exec (after the change of user, which would clear
    it): a SIGTERM when the test process dies, so that a test killed before
    its cleanup leaves no compositor behind."""
    _LIBC.prctl(1, int(signal.SIGTERM), 0, 0, 0)  # PR_SET_PDEATHSIG


_LIBC = ctypes.CDLL(None, use_errno=True)


def spawn(testcase, argv, account=None, env=None, log=None, **options):
    """Starts a helper process in a group of its own; stopped in cleanup."""
    account = account or Account.current()
    out = open(log, "ab") if log else subprocess.DEVNULL
    options.setdefault("stdout", out)
    try:
        popen = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stderr=out,
                                 start_new_session=True, preexec_fn=_end_with_parent,
                                 **account.popen_options(), **options)
    finally:
        if log:
            out.close()
    testcase.addCleanup(stop_process_group, popen.pid, popen)
    return popen


def run(argv, account=None, env=None, timeout=20, check=True):
    """Runs a short command as the account and returns its result."""
    account = account or Account.current()
    result = subprocess.run(argv, env=env, stdin=subprocess.DEVNULL, capture_output=True,
                            timeout=timeout, **account.popen_options())
    if check and result.returncode != 0:
        raise AssertionError("%s failed (%d): %s" % (
            " ".join(argv), result.returncode, result.stderr.decode(errors="replace")[-2000:]))
    return result


def base_env(sandbox):
    """The environment of the session's own processes (with an entry in the
    password database for the sandbox's user, see userplaces)."""
    env = {"PATH": "/usr/bin:/bin", "HOME": sandbox.home, "LANG": "C", "LC_ALL": "C",
           "TZ": "UTC", "XDG_RUNTIME_DIR": sandbox.run,
           "XDG_CONFIG_HOME": os.path.join(sandbox.home, ".config"),
           "XDG_CACHE_HOME": os.path.join(sandbox.root, "cache"),
           "XDG_DATA_HOME": os.path.join(sandbox.home, ".local", "share"),
           "TMPDIR": os.path.join(sandbox.root, "tmp")}
    env.update(sandbox.account_env())
    return env


# --------------------------------------------------------------------------
# D-Bus and AT-SPI


class Bus:
    """A session bus by its address; names on it are asked as the account."""

    def __init__(self, address, account):
        self.address, self.account = address, account

    def env(self):
        return {"DBUS_SESSION_BUS_ADDRESS": self.address}

    def has_name(self, name, env):
        result = run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                      "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                      "string:" + name], self.account, dict(env, **self.env()), check=False)
        return result.returncode == 0 and b"boolean true" in result.stdout


class SessionBus(Bus):
    """A private session bus (dbus-daemon --session), run as the account."""

    def __init__(self, testcase, sandbox, account):
        require_programs(testcase, dbus_daemon="dbus-daemon")
        self.account = account
        sandbox.prepare()  # its folders are the account's
        # Not forked: it ends with the test process even when that is killed.
        daemon = spawn(testcase, ["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                       account, base_env(sandbox), log=os.path.join(sandbox.root, "bus.txt"),
                       stdout=subprocess.PIPE)
        with daemon.stdout:
            self.address = daemon.stdout.readline().decode().strip()
        if not self.address:
            raise AssertionError("dbus-daemon printed no address (exit %r)" % daemon.poll())
        self.pid = daemon.pid


READER = r'''
# Prints the accessibility tree of one process's application as JSON.
import json, sys
import pyatspi

def node(acc, depth):
    item = {"role": acc.getRoleName(), "name": acc.name or "", "children": []}
    if depth == 1:
        # A top-level window: whether it is the active one (it has the keys).
        item["active"] = acc.getState().contains(pyatspi.STATE_ACTIVE)
    if item["role"] == "menu item":
        try:
            action = acc.queryAction()
            item["keys"] = [action.getKeyBinding(i) for i in range(action.nActions)]
        except NotImplementedError:
            item["keys"] = []
    if depth < 12:
        for i in range(acc.childCount):
            child = acc.getChildAtIndex(i)
            if child is not None:
                item["children"].append(node(child, depth + 1))
    return item

pid = int(sys.argv[1])
desktop = pyatspi.Registry.getDesktop(0)
windows = []
for i in range(desktop.childCount):
    app = desktop.getChildAtIndex(i)
    if app is None or app.get_process_id() != pid:
        continue
    windows += node(app, 0)["children"]
print(json.dumps(windows))
'''


class Alert:
    """A message box as a screen reader reads it."""

    def __init__(self, tree):
        self.tree = tree
        self.caption = tree["name"]
        self.active = tree.get("active", False)
        self.texts = [n["name"] for n in walk(tree) if n["role"] == "label" and n["name"]]
        self.buttons = [n["name"] for n in walk(tree) if n["role"] == "push button"]

    def __repr__(self):
        return "Alert(caption=%r, texts=%r, buttons=%r, active=%r)" % (
            self.caption, self.texts, self.buttons, self.active)


def walk(tree):
    yield tree
    for child in tree["children"]:
        yield from walk(child)


class AtSpi:
    """Debian's AT-SPI bus on a private session bus, and a reader of the tree."""

    def __init__(self, testcase, sandbox, account, bus=None):
        self.testcase = testcase
        launcher = next((p for p in ATSPI_LAUNCHER_PLACES if os.access(p, os.X_OK)), None)
        if launcher is None:
            testcase.skipTest("at-spi-bus-launcher is not installed (Debian package "
                              "at-spi2-core)")
        if not os.access(SYSTEM_PYTHON, os.X_OK) or run(
                [SYSTEM_PYTHON, "-c", "import pyatspi"], check=False).returncode != 0:
            testcase.skipTest("pyatspi is not installed in %s (Debian package "
                              "python3-pyatspi)" % SYSTEM_PYTHON)
        require_programs(testcase, dbus_send="dbus-bin")
        self.account = account
        sandbox.prepare()  # its folders are the account's
        # The session's own bus where it has one, else a private one.
        self.bus = bus or SessionBus(testcase, sandbox, account)
        self.env_ = dict(base_env(sandbox), **self.bus.env())
        spawn(testcase, [launcher, "--launch-immediately"], account, self.env_,
              log=os.path.join(sandbox.root, "atspi.txt"))
        wait_until(lambda: self.bus.has_name("org.a11y.Bus", self.env_), interval=0.1,
                   what="the AT-SPI bus launcher on the private bus")
        self.last_error = ""
        self.reader = os.path.join(sandbox.root, "atspi-reader.py")
        with open(self.reader, "w") as script:
            script.write(READER)
        os.chmod(self.reader, 0o644)

    def env(self):
        """What the program needs to be read."""
        return dict(self.bus.env(), QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")

    def windows(self, program, timeout=DEFAULT_TIMEOUT):
        """The program's top-level accessibles: [{role, name, children}]."""
        def read():
            result = run([SYSTEM_PYTHON, "-I", self.reader, str(program.pid)], self.account,
                         self.env_, timeout=60, check=False)
            if result.returncode != 0:
                # A window went while it was read: read again.
                self.last_error = result.stderr.decode(errors="replace")[-1500:]
                return None
            return [json.loads(result.stdout)]
        try:
            return wait_until(read, timeout, interval=0.1, what="a whole read of the tree")[0]
        except AssertionError as error:
            raise AssertionError("%s: %s" % (error, self.last_error)) from None

    def alerts(self, program):
        return [Alert(w) for w in self.windows(program) if w["role"] == "alert"]

    def wait_alert(self, program, text=None, timeout=DEFAULT_TIMEOUT, active=False):
        """The program's message box (the one holding `text` if given); with
        active, once it is the active window (the one the keys go to)."""
        def found():
            if not program.running():
                raise AssertionError("tavolin ended while its message box was awaited")
            for alert in self.alerts(program):
                if (text is None or text in alert.texts) and (alert.active or not active):
                    return alert
            return None
        try:
            return wait_until(found, timeout, interval=0.2,
                              what="a message box %s%s over AT-SPI" % (
                                  repr(text) if text else "", " to be active" if active else ""))
        except AssertionError as error:
            raise AssertionError("%s; the program's boxes: %r %s" % (
                error, self.alerts(program), self.last_error)) from None

    def wait_no_alert(self, program, timeout=DEFAULT_TIMEOUT):
        wait_until(lambda: not program.running() or not self.alerts(program), timeout,
                   interval=0.2, what="the message box to go (AT-SPI)")

    def wait_frame(self, program, title, timeout=DEFAULT_TIMEOUT):
        """The program's window (not a box) of that caption, once readable."""
        def found():
            if not program.running():
                raise AssertionError("tavolin ended while its window %r was awaited" % title)
            return next((w for w in self.windows(program)
                         if w["role"] == "frame" and w["name"] == title), None)
        return wait_until(found, timeout, interval=0.2, what="the window %r over AT-SPI" % title)

    def wait_active_frame(self, program, title, timeout=DEFAULT_TIMEOUT):
        """The program's window of that caption, once it is the active window
        (the one the keyboard's keys go to)."""
        def found():
            if not program.running():
                raise AssertionError("tavolin ended while its window %r was awaited" % title)
            return next((w for w in self.windows(program) if w["role"] == "frame"
                         and w["name"] == title and w.get("active")), None)
        return wait_until(found, timeout, interval=0.2,
                          what="the window %r to be active (AT-SPI)" % title)

    def menu_items(self, program, timeout=DEFAULT_TIMEOUT):
        """(name, keys) of every menu item of the main window, in menu order."""
        def found():
            items = []
            for window in self.windows(program):
                if window["role"] == "frame":
                    items += [(n["name"], n.get("keys", [])) for n in walk(window)
                              if n["role"] == "menu item"]
            return items
        return wait_until(found, timeout, interval=0.2, what="the menu over AT-SPI")


# --------------------------------------------------------------------------
# X11 sessions

_KEY_ALIASES = {"ctrl": "ctrl", "control": "ctrl", "alt": "alt", "shift": "shift",
                "super": "logo"}


class X11Session(harness.XServer):
    """A private Xvfb without a window manager: what the tests had so far."""

    name = "xvfb"
    platform = "xcb"
    managed = False

    def __init__(self, testcase, sandbox, account=None):
        super().__init__(testcase)
        self.testcase = testcase
        self.sandbox = sandbox
        self.account = account or sandbox.account
        self._client = None

    def popen_options(self):
        return self.account.popen_options()

    def x_client(self):
        if self._client is None:
            self._client = harness.XClient(self.testcase, self.display)
        return self._client

    def xprop(self, *args):
        result = subprocess.run(["xprop", "-display", self.display] + list(args),
                                stdin=subprocess.DEVNULL, capture_output=True, timeout=20,
                                env={"PATH": "/usr/bin:/bin"})
        return result.stdout.decode(errors="replace") if result.returncode == 0 else ""

    def root_property(self, name):
        return self.xprop("-root", name)

    def active_window(self):
        """_NET_ACTIVE_WINDOW of the root, or None (no window manager)."""
        match = re.search(r"window id # (0x[0-9a-f]+)", self.root_property("_NET_ACTIVE_WINDOW"))
        return int(match.group(1), 16) if match and int(match.group(1), 16) else None

    def geometry(self, wid):
        """(x, y, width, height) of the client area on the screen. xdotool's
        getwindowgeometry counts a reparenting window manager's frame offset
        twice; xwininfo reports the absolute position."""
        result = subprocess.run(["xwininfo", "-display", self.display, "-id", str(wid)],
                                stdin=subprocess.DEVNULL, capture_output=True, timeout=20,
                                env={"PATH": "/usr/bin:/bin"})
        if result.returncode != 0:
            raise AssertionError("xwininfo -id %s failed: %s" % (
                wid, result.stderr.decode(errors="replace")))
        out = result.stdout.decode(errors="replace")
        values = [re.search(r"^\s*%s:\s*(-?\d+)" % re.escape(key), out, re.M)
                  for key in ("Absolute upper-left X", "Absolute upper-left Y", "Width",
                              "Height")]
        if not all(values):
            raise AssertionError("xwininfo printed no geometry: %r" % out)
        return tuple(int(v.group(1)) for v in values)

    def frame_extents(self, wid):
        """(left, right, top, bottom) that the window manager gave the window."""
        out = self.xprop("-id", str(wid), "_NET_FRAME_EXTENTS")
        numbers = re.findall(r"\d+", out.split("=", 1)[1]) if "=" in out else []
        return tuple(int(n) for n in numbers) if len(numbers) == 4 else (0, 0, 0, 0)

    def outer_geometry(self, wid):
        """(x, y, width, height) of the window with its frame."""
        x, y, width, height = self.geometry(wid)
        left, right, top, bottom = self.frame_extents(wid)
        return (x - left, y - top, width + left + right, height + top + bottom)

    def screen(self):
        out = self.xdotool("getdisplaygeometry").stdout.split()
        return (0, 0, int(out[0]), int(out[1]))

    def centre_of_screen(self, width, height):
        sx, sy, sw, sh = self.screen()
        return (sx + (sw - width) // 2, sy + (sh - height) // 2)

    def close_window(self, wid):
        """What the close button of the title bar does: a WM_DELETE_WINDOW
        request, through the window manager when one runs."""
        self._close(wid)

    def _close(self, wid):
        # Without a window manager the request goes to the window itself, as
        # a window manager would send it.
        client = self.x_client()
        client_message(client, wid, "WM_PROTOCOLS", ["WM_DELETE_WINDOW", 0])


def client_message(client, wid, type_name, data, to_root=False):
    """Sends a 32-bit ClientMessage (to the root for the window manager)."""
    ctypes = client.ctypes
    lib = client.lib

    class ClientMessageEvent(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                    ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                    ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("l", ctypes.c_long * 5)]

    class XEvent(ctypes.Union):
        _fields_ = [("xclient", ClientMessageEvent), ("pad", ctypes.c_long * 24)]

    lib.XInternAtom.restype = ctypes.c_ulong
    lib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    lib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                               ctypes.POINTER(XEvent)]
    event = XEvent()
    event.xclient.type = 33  # ClientMessage
    event.xclient.window = wid
    event.xclient.message_type = lib.XInternAtom(client.dpy, type_name.encode(), 0)
    event.xclient.format = 32
    for i, value in enumerate(data):
        event.xclient.l[i] = (lib.XInternAtom(client.dpy, value.encode(), 0)
                              if isinstance(value, str) else value)
    if to_root:
        mask = (1 << 19) | (1 << 20)  # SubstructureNotify | SubstructureRedirect
        lib.XSendEvent(client.dpy, client.root, 0, mask, ctypes.byref(event))
    else:
        lib.XSendEvent(client.dpy, wid, 0, 0, ctypes.byref(event))
    lib.XSync(client.dpy, 0)


class OpenboxSession(X11Session):
    """A private Xvfb managed by Debian's openbox."""

    name = "openbox"
    managed = True

    def __init__(self, testcase, sandbox, account=None):
        require_programs(testcase, openbox="openbox", xprop="x11-utils")
        super().__init__(testcase, sandbox, account)
        # A desktop session has a session bus: the program gets a private one.
        self.bus = SessionBus(testcase, sandbox, self.account)
        env = dict(base_env(sandbox), DISPLAY=self.display)
        self.wm = spawn(testcase, ["openbox", "--sm-disable"], self.account, env,
                        log=os.path.join(sandbox.root, "openbox.txt"))

        def managing():
            if self.wm.poll() is not None:
                raise AssertionError("openbox ended with %r" % self.wm.returncode)
            return "window id #" in self.root_property("_NET_SUPPORTING_WM_CHECK")
        wait_until(managing, interval=0.05, what="openbox to manage the display")
        self._wait_framing()

    def _wait_framing(self):
        """openbox takes the display before it has finished starting, and a
        window mapped in between is never managed: the session is ready once
        openbox frames a window of ours (a new one every few seconds, as the
        first may be one that it lost)."""
        client = self.x_client()
        lib, ctypes = client.lib, client.ctypes
        lib.XDestroyWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        probes = []

        def framed():
            if not probes or time.monotonic() - probes[-1][1] > 5:
                probes.append((client.create_window(0, 0, 10, 10, "session probe"),
                               time.monotonic()))
            return self.frame_extents(probes[-1][0]) != (0, 0, 0, 0)
        try:
            wait_until(framed, interval=0.05, what="openbox to frame a new window")
        finally:
            for wid, _ in probes:
                lib.XDestroyWindow(client.dpy, wid)
            lib.XSync(client.dpy, 0)

    def env(self):
        return dict(super().env(), **self.bus.env())

    def _close(self, wid):
        # _NET_CLOSE_WINDOW: the window manager closes the window as its
        # close button does (source 2: a pager or taskbar, on the user's behalf).
        client_message(self.x_client(), wid, "_NET_CLOSE_WINDOW", [0, 2], to_root=True)

    def focus(self, wid):
        self.xdotool("windowactivate", "--sync", wid)

    def press(self, wid, *keys):
        """Activates the window as the window manager does, then types."""
        self.focus(wid)
        self.xdotool("key", "--delay", "30", *keys)


# --------------------------------------------------------------------------
# Wayland: sway

SWAY_CONFIG = """\
# The tests' own configuration: one output of a known size, nothing else.
output * mode %dx%d
xwayland disable
focus_follows_mouse no
# Wayland clients repeat a held key themselves, on their own clock: under
# libfaketime a key held for wtype's 50 ms would repeat hundreds of times.
input type:keyboard repeat_rate 0
""" % SCREEN


class WaylandSession:
    """What a compositor run for a test shares: its log, the program's
    environment (the session bus, the display) and its user."""

    platform = "wayland"
    managed = True

    def log_tail(self):
        try:
            with open(os.path.join(self.sandbox.root, self.name + ".txt"), "rb") as log:
                return log.read()[-2000:].decode(errors="replace")
        except OSError:
            return ""

    def env(self):
        return dict(self.bus.env(), WAYLAND_DISPLAY=self.wayland_display,
                    XDG_RUNTIME_DIR=self.sandbox.run, XDG_SESSION_TYPE="wayland")

    def popen_options(self):
        return self.account.popen_options()

    def _prepare(self, testcase, sandbox, account):
        """Checks for Qt's Wayland plugin and gives the sandbox to the
        session's user: the log beside the program, the records of the fake
        programs, HOME and the runtime folder (mode 0700) are theirs."""
        if not any(os.path.exists(p) for p in _qt_wayland_plugins()):
            testcase.skipTest("Qt's Wayland platform plugin is not installed (Debian package "
                              "qt6-wayland)")
        self.testcase = testcase
        self.sandbox = sandbox
        self.account = account or Account.unprivileged(sandbox, testcase)
        os.makedirs(os.path.join(sandbox.root, "tmp"), exist_ok=True)
        os.chmod(sandbox.run, 0o700)
        # The servers run as the sandbox's user, in its folders.
        sandbox.prepare()


class SwaySession(WaylandSession):
    """Debian's sway headless; the program runs natively on it (Wayland)."""

    name = "sway"

    def __init__(self, testcase, sandbox, account=None, config_extra=""):
        require_programs(testcase, sway="sway", swaymsg="sway", wtype="wtype")
        self._prepare(testcase, sandbox, account)
        config = os.path.join(sandbox.root, "sway.config")
        with open(config, "w") as out:
            out.write(SWAY_CONFIG + config_extra)
        os.chmod(config, 0o644)
        env = dict(base_env(sandbox), WLR_BACKENDS="headless", WLR_LIBINPUT_NO_DEVICES="1",
                   WLR_RENDERER="pixman", WLR_HEADLESS_OUTPUTS="1")
        self.process = spawn(testcase, ["sway", "--config", config], self.account, env,
                             log=os.path.join(sandbox.root, "sway.txt"))
        self.bus = SessionBus(testcase, sandbox, self.account)

        def ready():
            if self.process.poll() is not None:
                raise AssertionError("sway ended with %r: %s" % (self.process.returncode,
                                                                 self.log_tail()))
            sockets = [n for n in os.listdir(sandbox.run) if n.startswith("sway-ipc.")]
            displays = [n for n in os.listdir(sandbox.run)
                        if re.fullmatch(r"wayland-\d+", n)]
            if not sockets or not displays:
                return None
            self.ipc = os.path.join(sandbox.run, sockets[0])
            self.wayland_display = displays[0]
            return self.swaymsg("-t", "get_outputs", check=False) is not None
        wait_until(ready, interval=0.05, what="sway to listen")
        self.tool_env = dict(base_env(sandbox), SWAYSOCK=self.ipc,
                             WAYLAND_DISPLAY=self.wayland_display)

    def swaymsg(self, *args, check=True):
        env = dict(base_env(self.sandbox), SWAYSOCK=self.ipc)
        result = run(["swaymsg", "-r"] + list(args), self.account, env, check=check)
        if result.returncode != 0:
            return None
        return json.loads(result.stdout) if result.stdout.strip() else None

    def tree(self):
        return self.swaymsg("-t", "get_tree")

    def nodes(self, program=None):
        """Every window (view) of the tree, of the program if given."""
        found = []

        def visit(node):
            if node.get("pid") and node.get("type") in ("con", "floating_con"):
                if program is None or node["pid"] == program.pid:
                    found.append(node)
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                visit(child)
        visit(self.tree())
        return found

    def node(self, con_id):
        for node in self.nodes():
            if node["id"] == con_id:
                return node
        return None

    def windows(self, program, title):
        return [n["id"] for n in self.nodes(program) if n.get("name") == title]

    # The same waits as on X11, over this session's windows().
    wait_window = harness.XServer.wait_window
    wait_no_window = harness.XServer.wait_no_window

    def window_name(self, con_id):
        node = self.node(con_id)
        return node.get("name") if node else None

    def focused_window(self):
        for node in self.nodes():
            if node.get("focused"):
                return node["id"]
        return None

    def focus(self, con_id):
        self.swaymsg("[con_id=%d]" % con_id, "focus")
        wait_until(lambda: self.focused_window() == con_id, interval=0.05,
                   what="sway to focus window %d" % con_id)

    def press(self, con_id, *keys):
        """Focuses the window, then types the keys (xdotool's names) by wtype."""
        self.focus(con_id)
        # wtype's new virtual keyboard needs a moment before the compositor
        # passes its keys on.
        args = ["wtype", "-s", "300"]
        for key in keys:
            *mods, name = key.split("+")
            mods = [_KEY_ALIASES.get(m.lower(), m.lower()) for m in mods]
            for mod in mods:
                args += ["-M", mod]
            args += ["-P", name, "-s", "50", "-p", name]
            for mod in reversed(mods):
                args += ["-m", mod]
            args += ["-s", "30"]
        run(args, self.account, self.tool_env)

    def geometry(self, con_id):
        """The client area (x, y, width, height) in the output's layout."""
        node = self.node(con_id)
        rect, inner = node["rect"], node["window_rect"]
        return (rect["x"] + inner["x"], rect["y"] + inner["y"], inner["width"],
                inner["height"])

    def outer_geometry(self, con_id):
        """The window with the border and title bar sway draws around it
        (sway's rect leaves the title bar out; deco_rect is the title bar)."""
        node = self.node(con_id)
        rect, title = node["rect"], (node.get("deco_rect") or {}).get("height", 0)
        return (rect["x"], rect["y"] - title, rect["width"], rect["height"] + title)

    def frame_extents(self, con_id):
        x, y, width, height = self.geometry(con_id)
        ox, oy, owidth, oheight = self.outer_geometry(con_id)
        return (x - ox, ox + owidth - x - width, y - oy, oy + oheight - y - height)

    def screen(self):
        outputs = [o for o in self.swaymsg("-t", "get_outputs") if o.get("active")]
        rect = outputs[0]["rect"]
        return (rect["x"], rect["y"], rect["width"], rect["height"])

    def centre_of_screen(self, width, height):
        sx, sy, sw, sh = self.screen()
        return (sx + (sw - width) // 2, sy + (sh - height) // 2)

    def close_window(self, con_id):
        """sway's kill: the compositor asks the window to close (Mod+Shift+q)."""
        self.swaymsg("[con_id=%d]" % con_id, "kill")


# --------------------------------------------------------------------------
# Wayland: mutter, GNOME's compositor

REMOTE_KEYS = r'''
# Types keys through mutter's RemoteDesktop D-Bus interface. Holds one remote
# desktop session (and so one virtual keyboard) while it runs: reads a line
# of xdotool key names, types them, answers "ok" (or "error: ...").
import sys, time
from gi.repository import Gio, GLib

NAME = "org.gnome.Mutter.RemoteDesktop"
SESSION = NAME + ".Session"
KEYSYMS = {"ctrl": 0xffe3, "alt": 0xffe9, "shift": 0xffe1, "Return": 0xff0d,
           "Escape": 0xff1b, "Tab": 0xff09, "space": 0x20, "F4": 0xffc1}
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
'''


class MutterSession(WaylandSession):
    """Debian's mutter headless inside dbus-run-session, as an unprivileged
    user; the program runs natively on it (Wayland, no Xwayland). mutter has
    no window list to ask: find the program's windows and boxes over AT-SPI
    (box.use_atspi() uses mutter's own bus) and type with press()."""

    name = "mutter"

    def __init__(self, testcase, sandbox, account=None):
        require_programs(testcase, mutter="mutter", dbus_run_session="dbus-bin")
        self._prepare(testcase, sandbox, account)
        self.wayland_display = "tavolin-e2e"
        address_file = os.path.join(sandbox.run, "session-bus-address")
        script = ('printf "%%s\\n" "$DBUS_SESSION_BUS_ADDRESS" > %s && exec mutter --headless '
                  '--wayland --no-x11 --virtual-monitor %dx%d --wayland-display=%s' % (
                      shlex.quote(address_file), SCREEN[0], SCREEN[1], self.wayland_display))
        self.process = spawn(testcase, ["dbus-run-session", "--", "sh", "-c", script],
                             self.account, base_env(sandbox),
                             log=os.path.join(sandbox.root, "mutter.txt"))
        self.keys = None

        def ready():
            if self.process.poll() is not None:
                raise AssertionError("mutter ended with %r: %s" % (self.process.returncode,
                                                                   self.log_tail()))
            if not os.path.exists(os.path.join(sandbox.run, self.wayland_display)):
                return False
            with open(address_file) as source:
                address = source.read().strip()
            if not address:
                return False
            self.bus = Bus(address, self.account)
            return self.bus.has_name("org.gnome.Mutter.DisplayConfig", base_env(sandbox))
        wait_until(ready, interval=0.1, what="mutter to run")

    def remote_keyboard(self):
        """A virtual keyboard of mutter's RemoteDesktop interface, or the
        reason why there is none. Create it before the program's window
        appears, so that the window has a keyboard when it gets the focus."""
        if self.keys is None:
            if run([SYSTEM_PYTHON, "-c", "from gi.repository import Gio"],
                   check=False).returncode != 0:
                return "python3-gi is not installed in %s" % SYSTEM_PYTHON
            helper = os.path.join(self.sandbox.root, "remote-keys.py")
            with open(helper, "w") as out:
                out.write(REMOTE_KEYS)
            os.chmod(helper, 0o644)
            self.keys = subprocess.Popen(
                [SYSTEM_PYTHON, "-I", helper], env=dict(base_env(self.sandbox), **self.bus.env()),
                stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                start_new_session=True, **self.account.popen_options())
            self.testcase.addCleanup(stop_process_group, self.keys.pid, self.keys)
            self.testcase.addCleanup(self.keys.stdin.close)
            self.testcase.addCleanup(self.keys.stdout.close)
            self.keys_state = self.keys.stdout.readline().decode().strip()
        return None if self.keys_state == "ready" else (self.keys_state or "no answer")

    def press(self, handle, *keys):
        """Types the keys into the focused window (mutter focuses the
        program's new windows); handle is not used."""
        reason = self.remote_keyboard()
        if reason:
            raise AssertionError("mutter takes no keys: %s" % reason)
        self.keys.stdin.write((" ".join(keys) + "\n").encode())
        self.keys.stdin.flush()
        answer = self.keys.stdout.readline().decode().strip()
        if answer != "ok":
            raise AssertionError("mutter's RemoteDesktop did not take %r: %s" % (keys, answer))


def _qt_wayland_plugins():
    import glob
    return glob.glob("/usr/lib/*/qt6/plugins/platforms/libqwayland-generic.so")


SESSIONS = {"xvfb": X11Session, "openbox": OpenboxSession, "sway": SwaySession,
            "mutter": MutterSession}


def open_session(name, testcase, sandbox):
    """Starts the named session for the sandbox's programs."""
    if name not in SESSIONS:
        raise ValueError("unknown session %r (one of %s)" % (name, ", ".join(SESSIONS)))
    return SESSIONS[name](testcase, sandbox)
