"""Desktop sessions for the end-to-end tests.

A user runs Tavolin under a window manager or a Wayland compositor, never on
a bare X server. This module starts, for one test, the session the program
runs in, one row of the table DESKTOPS each:

    "xvfb"          a private Xvfb without a window manager
    "openbox"       a private Xvfb managed by Debian's openbox
    "kwin-x11"      a private Xvfb managed by KDE's kwin_x11 (Breeze frames)
    "xfwm4"         a private Xvfb managed by Xfce's xfwm4
    "sway"          Debian's sway headless; the program runs natively on
                    Wayland, as on every Wayland row
    "kwin-wayland"  KDE's kwin_wayland --virtual (in a user namespace of the
                    user's own where its file capability refuses the exec)
    "weston"        weston 10's headless backend (no seat: no keys)
    "mutter"        Debian's mutter headless inside dbus-run-session; keys go
                    through its RemoteDesktop interface (remote_keyboard(),
                    press())
The Wayland compositors run as the sandbox's user (never root, which sway
refuses). KWin on Wayland tells its windows to a script of the test's
(KWinWaylandSession.look()), weston in its scene graph (views()); mutter
has no window list to ask: its windows and boxes are found over AT-SPI on
its own bus (AtSpiWindows), which tells neither place nor size.

Use from a test:

    box = self.sandbox(session_name="sway")  # or Sandbox(self, session_name=...)
    session = box.use_session()          # starts it on first use
    program = box.start(in_session=True)  # runs in the session, as its user
    main = session.wait_window(program, texts.MAIN_TITLE)
    session.press(main, "ctrl+x")        # xdotool key names on every session
    question = session.wait_window(program, texts.CONFIRM_TITLE)

A test class parameterised over sessions sets SESSION (None is the bare
Xvfb); TavolinTestCase.sandbox() passes it on. A window test file makes its
classes for the other sessions from the table, at module level, so that each
is a test class of its own (list_tests.py, one ctest entry each):

    sessions.add_session_classes(globals(), CloseTest)   # every row
    sessions.add_session_classes(globals(), EditorTest, rows=sessions.EVERY)

A new desktop is one session class and one row of DESKTOPS (its name, the
label of its classes, its Debian packages, which the Makefile's
TEST_PACKAGES lists too, and whether every window test runs there).

Every session is a Session: what all have, and the abilities that only some
have, are the methods of that class. Each session class declares the
abilities it has (`abilities`); a test that asks a session for one it lacks
(calls one of its methods, or need()) is skipped with the reason. Handles
are X window ids on X11, sway container ids on Wayland. sway's own tree
(tree(), nodes(program), node(handle)) and mutter's remote keyboard are
theirs alone, for the tests written for them.

Box texts and menu items are read over AT-SPI (atspi.py), on any session.
Sessions, their buses and helpers run as the sandbox's user
(Account.of_sandbox: a user id of the sandbox's own under root, see
userplaces.py), started and stopped by their process ids (programs.spawn).
A missing program skips the test with the name of the Debian package that
brings it.
"""

import functools
import json
import os
import re
import shlex
import shutil
import subprocess
import time

from atspi import Bus, SessionBus
from programs import DEFAULT_TIMEOUT, SYSTEM_PYTHON, Account, base_env, require_programs, run, \
    spawn, stop_process_group, wait_until, write_helper

SCREEN = (1280, 1024)  # every session's one output


# --------------------------------------------------------------------------
# What a session offers


def _of(ability):
    """Makes a method of Session one of an ability's: called on a session
    without the ability, it skips the test with the reason. A session that
    has the ability has the method of its own."""
    def mark(method):
        @functools.wraps(method)
        def lacking(self, *args, **kwargs):
            self.need(ability)
            raise NotImplementedError("the %s session has %r but no %s()" % (
                self.name, ability, method.__name__))
        lacking.ability = ability
        return lacking
    return mark


class Session:
    """A desktop session the programs of one test run in, as the sandbox's
    user (`account`). Every session has a name of SESSIONS, a platform for
    Qt ("xcb" or "wayland"), managed (a window manager or compositor places
    and frames the windows), bus (a session bus of its own, or None), env()
    (what a program needs to show its windows there) and popen_options()
    (what runs a process as its user). The rest is its abilities."""

    # Every ability a session may have: what it lets a test do.
    ABILITIES = {
        "windows": "find the program's windows by their captions",
        "keys": "type keys into the program's windows",
        "focus": "tell and give the keyboard focus",
        "geometry": "tell where windows stand and how large they are, frames included",
        "close": "close a window as the close button of its title bar does",
        "stacking": "tell the windows' stacking order and activate a window as a taskbar does",
        "x11": "reach the X display itself (xdotool, xprop, an X client of the test's own)",
    }
    # The abilities a session has; each class declares its own.
    abilities = frozenset()
    # Why a session lacks what it lacks, where there is more to say.
    lacking_why = ""

    # Why the session places a box where it likes, away from the window it
    # is transient for, whatever the client asks; None where a box stands
    # over its window.
    places_boxes_itself = None

    name = None
    platform = None
    managed = False
    bus = None

    def env(self):
        raise NotImplementedError

    def pids(self):
        """The process ids of the servers the session runs as its user (its
        window manager or compositor), for the tests of the sessions."""
        process = getattr(self, "process", None)
        return [process.pid] if process is not None else []

    def popen_options(self):
        return self.account.popen_options()

    def lacks(self, ability):
        """Why the session lacks an ability, or None where it has it."""
        if ability not in self.ABILITIES:
            raise ValueError("no session has an ability %r (they are %s)" % (
                ability, ", ".join(sorted(self.ABILITIES))))
        if ability in self.abilities:
            return None
        reason = "the %s session cannot %s" % (self.name, self.ABILITIES[ability])
        return "%s: %s" % (reason, self.lacking_why) if self.lacking_why else reason

    def need(self, *abilities):
        """Skips the test, with the reason, unless the session has every
        ability named."""
        for ability in abilities:
            reason = self.lacks(ability)
            if reason:
                self.testcase.skipTest(reason)

    # windows ----------------------------------------------------------

    @_of("windows")
    def windows(self, program, title):
        """The program's mapped windows whose caption is exactly title."""

    @_of("windows")
    def window_name(self, handle):
        """A window's caption, or None when it is gone."""

    def wait_window(self, program, title, timeout=DEFAULT_TIMEOUT):
        """The first of the program's windows of that caption, once it is there."""
        def found():
            if not program.running():
                raise AssertionError("tavolin ended while a window %r was awaited" % title)
            wids = self.windows(program, title)
            return wids[0] if wids else None
        return wait_until(found, timeout, interval=0.05, what="a window titled %r" % title)

    def wait_no_window(self, program, title, timeout=DEFAULT_TIMEOUT):
        wait_until(lambda: not program.running() or not self.windows(program, title), timeout,
                   interval=0.05, what="the window titled %r to go" % title)

    # keys -------------------------------------------------------------

    @_of("keys")
    def press(self, handle, *keys):
        """Focuses the window, then types the keys (xdotool's names, such as
        "ctrl+x" and "Return")."""

    # focus ------------------------------------------------------------

    @_of("focus")
    def focus(self, handle):
        """Gives the window the keyboard focus."""

    @_of("focus")
    def focused_window(self):
        """The window with the keyboard focus, or None."""

    # geometry ---------------------------------------------------------

    @_of("geometry")
    def geometry(self, handle):
        """The client area (x, y, width, height) on the screen."""

    @_of("geometry")
    def outer_geometry(self, handle):
        """The window with its frame (x, y, width, height)."""

    @_of("geometry")
    def frame_extents(self, handle):
        """(left, right, top, bottom) of the frame around the window."""

    @_of("geometry")
    def screen(self):
        """The primary screen (x, y, width, height)."""

    def centre_of_screen(self, width, height):
        """Where a window of that outer size stands centred."""
        sx, sy, sw, sh = self.screen()
        return (sx + (sw - width) // 2, sy + (sh - height) // 2)

    # close ------------------------------------------------------------

    @_of("close")
    def close_window(self, handle):
        """Closes the window as a user does (the close button of its title
        bar, the compositor's kill)."""

    # x11 --------------------------------------------------------------

    @property
    @_of("x11")
    def display(self):
        """The X display's name (":N")."""

    @_of("x11")
    def xdotool(self, *args, check=True):
        """Runs xdotool on the display; its CompletedProcess."""

    @_of("x11")
    def xprop(self, *args):
        """What xprop prints on the display ("" where it fails)."""

    @_of("x11")
    def root_property(self, name):
        """A property of the root window, as xprop prints it."""

    @_of("x11")
    def active_window(self):
        """_NET_ACTIVE_WINDOW of the root, or None (no window manager)."""

    @_of("x11")
    def x_client(self):
        """An XClient of the test's own on the display."""

    @_of("stacking")
    def request_activation(self, wid):
        """Asks the window manager to activate a window, as a taskbar does,
        and returns once it has handled the request."""

    @_of("stacking")
    def other_window(self, x, y, width, height):
        """A window of another program, mapped (where the session lets a
        client choose, at that place and size); its handle."""

    @_of("stacking")
    def demands_attention(self, handle):
        """Whether the window asks for the user's attention (the task bar
        flashes it) in place of being activated."""

    @_of("stacking")
    def transient_for(self, handle):
        """The window a window is transient for (its parent), or None."""

    @_of("stacking")
    def stacking(self):
        """The top-level windows, bottom first: the window manager's list
        (_NET_CLIENT_LIST_STACKING) where one runs, else the root's children."""

    @_of("x11")
    def move_pointer(self, x, y):
        """Moves the pointer to a place on the screen."""


def require_named(testcase, programs):
    """Skips the test unless every program ({file name: Debian package}) is
    installed; for names that hold "_" (kwin_x11), which require_programs'
    keywords cannot spell."""
    for program, package in programs.items():
        if shutil.which(program) is None:
            testcase.skipTest("%s is not installed (Debian package %s)" % (program, package))


# --------------------------------------------------------------------------
# X11: a client of the test's own, the bare Xvfb and openbox


class XClient:
    """A small X client of the test's own (through libX11), for what xdotool
    cannot do: a window of another program, and the stacking order."""

    def __init__(self, testcase, display):
        import ctypes
        self.ctypes = ctypes
        try:
            self.lib = ctypes.cdll.LoadLibrary("libX11.so.6")
        except OSError:
            testcase.skipTest("libX11 is not installed")
        lib = self.lib
        lib.XOpenDisplay.restype = ctypes.c_void_p
        lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        lib.XDefaultRootWindow.restype = ctypes.c_ulong
        lib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        lib.XCreateSimpleWindow.restype = ctypes.c_ulong
        lib.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int,
                                            ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                                            ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong]
        lib.XStoreName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_char_p]
        lib.XMapRaised.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        lib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        lib.XSetInputFocus.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int,
                                       ctypes.c_ulong]
        lib.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong,
                                   ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong),
                                   ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                                   ctypes.POINTER(ctypes.c_uint)]
        lib.XFree.argtypes = [ctypes.c_void_p]
        lib.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.dpy = lib.XOpenDisplay(display.encode())
        if not self.dpy:
            raise AssertionError("cannot open the display %s" % display)
        testcase.addCleanup(self.close)
        self.root = lib.XDefaultRootWindow(self.dpy)

    def close(self):
        if self.dpy:
            self.lib.XCloseDisplay(self.dpy)
            self.dpy = None

    def create_window(self, x, y, width, height, name):
        wid = self.lib.XCreateSimpleWindow(self.dpy, self.root, x, y, width, height, 0, 0,
                                           0xFFFFFF)
        self.lib.XStoreName(self.dpy, wid, name.encode())
        self.lib.XMapRaised(self.dpy, wid)
        self.lib.XSync(self.dpy, 0)
        return wid

    def focus(self, wid):
        self.lib.XSetInputFocus(self.dpy, wid, 1, 0)  # RevertToPointerRoot, CurrentTime
        self.lib.XSync(self.dpy, 0)

    def stacking(self):
        """The root's children, bottom first."""
        ctypes = self.ctypes
        root, parent = ctypes.c_ulong(), ctypes.c_ulong()
        children = ctypes.POINTER(ctypes.c_ulong)()
        count = ctypes.c_uint()
        self.lib.XSync(self.dpy, 0)
        if not self.lib.XQueryTree(self.dpy, self.root, ctypes.byref(root), ctypes.byref(parent),
                                   ctypes.byref(children), ctypes.byref(count)):
            return []
        result = [children[i] for i in range(count.value)]
        if children:
            self.lib.XFree(children)
        return result


_KEY_ALIASES = {"ctrl": "ctrl", "control": "ctrl", "alt": "alt", "shift": "shift",
                "super": "logo"}


def start_xvfb(testcase, reset=False):
    """A private Xvfb, stopped when the test ends, and its display ":N".
    With `reset` it resets when its last client leaves, as the servers of
    xinit and xvfb-run do; else it never does (-noreset)."""
    read_end, write_end = os.pipe()
    process = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24",
         "-nolisten", "tcp"] + ([] if reset else ["-noreset"]),
        pass_fds=(write_end,), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
        stderr=subprocess.DEVNULL, start_new_session=True)
    os.close(write_end)
    testcase.addCleanup(stop_server, process)
    number = b""
    end = time.monotonic() + DEFAULT_TIMEOUT
    with os.fdopen(read_end, "rb", buffering=0) as pipe:
        while not number.endswith(b"\n") and time.monotonic() < end:
            chunk = pipe.read(1)
            if not chunk:
                break
            number += chunk
    if not number.strip().isdigit():
        raise AssertionError("Xvfb did not report its display number")
    return process, ":" + number.strip().decode()


def stop_server(process):
    """Ends a server started by start_xvfb, if it still runs."""
    if process is not None and process.poll() is None:
        process.terminate()
        try:
            process.wait(10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


class XvfbSession(Session):
    """A private Xvfb without a window manager (where Xvfb is not installed,
    the display that $DISPLAY names)."""

    name = "xvfb"
    platform = "xcb"
    managed = False
    abilities = frozenset({"windows", "keys", "focus", "geometry", "close", "stacking", "x11"})
    display = None  # ":N", once the server runs (in place of Session's)

    def __init__(self, testcase, sandbox, account=None):
        if shutil.which("xdotool") is None:
            testcase.skipTest("xdotool is not installed: keys cannot be pressed")
        self.process = None
        if shutil.which("Xvfb") is not None:
            self._start_private(testcase)
        elif os.environ.get("DISPLAY"):
            self.display = os.environ["DISPLAY"]
        else:
            testcase.skipTest("no X display: DISPLAY is unset and Xvfb is not installed")
        self.testcase = testcase
        self.sandbox = sandbox
        self.account = account or sandbox.account
        self._client = None

    def _start_private(self, testcase):
        self.process, self.display = start_xvfb(testcase)

    def stop(self):
        stop_server(self.process)

    def env(self):
        return {"DISPLAY": self.display}

    def pids(self):
        return []  # the X server is the test's own

    def xdotool(self, *args, check=True):
        env = {"PATH": "/usr/bin:/bin", "DISPLAY": self.display}
        result = subprocess.run(["xdotool"] + [str(a) for a in args], env=env,
                                stdin=subprocess.DEVNULL, capture_output=True, timeout=20)
        if check and result.returncode != 0:
            raise AssertionError("xdotool %s failed: %s" % (" ".join(map(str, args)),
                                                            result.stderr.decode(errors="replace")))
        return result

    def window_name(self, wid):
        result = self.xdotool("getwindowname", wid, check=False)
        if result.returncode != 0:
            return None
        return result.stdout.decode("utf-8", "replace").rstrip("\n")

    def windows(self, program, title):
        """Mapped windows of the program whose caption is exactly title."""
        result = self.xdotool("search", "--all", "--onlyvisible", "--pid", program.pid,
                              "--name", "^%s$" % re.escape(title), check=False)
        wids = [int(w) for w in result.stdout.split()]
        # xdotool matches names without regard to case: "tavolin" and
        # "Tavolin" are told apart here.
        return [w for w in wids if self.window_name(w) == title]

    def focused_window(self):
        result = self.xdotool("getwindowfocus", check=False)
        try:
            return int(result.stdout.split()[0])
        except (IndexError, ValueError):
            return None

    def focus(self, wid):
        self.xdotool("windowfocus", "--sync", wid)

    def press(self, wid, *keys):
        """Gives the window the input focus, then types the keys."""
        self.xdotool("windowfocus", "--sync", wid, "key", "--delay", "30", *keys)

    def move_pointer(self, x, y):
        self.xdotool("mousemove", "--sync", x, y)

    def x_client(self):
        if self._client is None:
            self._client = XClient(self.testcase, self.display)
        return self._client

    def request_activation(self, wid):
        # _NET_ACTIVE_WINDOW from a pager (source 2); the window manager
        # handles requests in order: once it frames a window mapped after
        # it, it has handled this one.
        client = self.x_client()
        client_message(client, wid, "_NET_ACTIVE_WINDOW", [2, 0, 0], to_root=True)
        if self.managed:
            self._wait_framing()

    def other_window(self, x, y, width, height):
        wid = self.x_client().create_window(x, y, width, height, "another program")
        wait_until(lambda: wid in self.stacking(), interval=0.05,
                   what="the other window to be mapped")
        return wid

    def demands_attention(self, wid):
        return "_NET_WM_STATE_DEMANDS_ATTENTION" in self.xprop("-id", str(wid), "_NET_WM_STATE")

    def transient_for(self, wid):
        match = re.search(r"window id # (0x[0-9a-f]+)",
                          self.xprop("-id", str(wid), "WM_TRANSIENT_FOR"))
        return int(match.group(1), 16) if match else None

    def stacking(self):
        if not self.managed:
            return self.x_client().stacking()
        listed = self.root_property("_NET_CLIENT_LIST_STACKING")
        return [int(w, 16) for w in re.findall(r"0x[0-9a-f]+", listed.split("#", 1)[-1])] \
            if "#" in listed else []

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


class WindowManagerSession(XvfbSession):
    """A private Xvfb managed by a window manager of Debian's (`command`),
    which runs as the sandbox's user with a session bus of its own, as on a
    desktop; the program gets that bus too."""

    managed = True
    command = None  # the window manager's argv
    # Whether the window manager leaves out maximise when the window's
    # hints ask for none (title bar button and _NET_WM_ALLOWED_ACTIONS).
    honours_no_maximise = False

    def __init__(self, testcase, sandbox, account=None):
        require_named(testcase, dict(self.requires, xprop="x11-utils"))
        super().__init__(testcase, sandbox, account)
        self.bus = SessionBus(testcase, sandbox, self.account)
        env = dict(base_env(sandbox), DISPLAY=self.display, **self.bus.env(), **self.wm_env())
        self.wm = spawn(testcase, self.command, self.account, env,
                        log=os.path.join(sandbox.root, self.name + ".txt"))

        def managing():
            if self.wm.poll() is not None:
                raise AssertionError("%s ended with %r" % (self.name, self.wm.returncode))
            return "window id #" in self.root_property("_NET_SUPPORTING_WM_CHECK")
        wait_until(managing, interval=0.05, what="%s to manage the display" % self.name)
        self._wait_framing()

    def wm_env(self):
        """What the window manager's environment has on top of the session's."""
        return {}

    def least_client_height(self, extents):
        """The least height the window manager gives a client, framed by
        extents (left, right, top, bottom); 0 where it keeps none."""
        return 0

    def pids(self):
        return [self.wm.pid]

    def _wait_framing(self):
        """A window manager may take the display before it has finished
        starting, and a window mapped in between is never managed: the
        session is ready once it frames a window of ours (a new one every
        few seconds, as the first may be one that it lost)."""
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
            wait_until(framed, interval=0.05, what="%s to frame a new window" % self.name)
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


class OpenboxSession(WindowManagerSession):
    """A private Xvfb managed by Debian's openbox (no focus-stealing
    prevention; it offers maximise whatever the hints say)."""

    name = "openbox"
    requires = {"openbox": "openbox"}  # {program: Debian package}
    command = ["openbox", "--sm-disable"]


class KWinX11Session(WindowManagerSession):
    """A private Xvfb managed by KDE Plasma's KWin (kwin_x11) with its
    Breeze decoration, compositing off (a frame it draws itself). KWin
    prevents focus stealing, keeps a client at least as high as its title
    bar, and offers maximise whatever the hints say."""

    name = "kwin-x11"
    requires = {"kwin_x11": "kwin-x11"}
    command = ["kwin_x11", "--replace"]

    def wm_env(self):
        return {"KWIN_COMPOSE": "N", "QT_QPA_PLATFORM": "xcb"}

    def least_client_height(self, extents):
        """KWin keeps a client at least as high as its title bar."""
        return extents[2]


class Xfwm4Session(WindowManagerSession):
    """A private Xvfb managed by Xfce's xfwm4, its compositor off; it
    prevents focus stealing and leaves out maximise where the hints ask."""

    name = "xfwm4"
    requires = {"xfwm4": "xfwm4"}
    command = ["xfwm4", "--compositor=off", "--sm-client-disable"]
    honours_no_maximise = True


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


class WaylandSession(Session):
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

    def _wait_socket(self):
        """Waits for the compositor's socket in the runtime folder."""
        def ready():
            if self.process.poll() is not None:
                raise AssertionError("%s ended with %r: %s" % (
                    self.name, self.process.returncode, self.log_tail()))
            return os.path.exists(os.path.join(self.sandbox.run, self.wayland_display))
        wait_until(ready, interval=0.05, what="%s to listen" % self.name)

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
    abilities = frozenset({"windows", "keys", "focus", "geometry", "close"})
    lacking_why = "sway runs no X server here (xwayland disable)"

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

    def close_window(self, con_id):
        """sway's kill: the compositor asks the window to close (Mod+Shift+q)."""
        self.swaymsg("[con_id=%d]" % con_id, "kill")


# --------------------------------------------------------------------------
# Sessions without a window list


class AtSpiWindows:
    """For a session with no window list to ask: the program's windows are
    found over AT-SPI, as a screen reader finds them, on the session's own
    bus (the program is started readable). A handle is the window's
    AtSpiHandle: its program and caption."""

    def a11y(self):
        return self.sandbox.use_atspi()

    def env(self):
        return dict(super().env(), **self.a11y().env())

    def windows(self, program, title):
        tops = self.a11y().windows(program)
        return [AtSpiHandle(program.pid, title)] if any(w["name"] == title for w in tops) \
            else []

    def window_name(self, handle):
        return handle.title if self.windows(handle, handle.title) else None

    def is_active(self, handle):
        """Whether the window is the active one (the one the keys go to)."""
        return any(w["name"] == handle.title and w.get("active")
                   for w in self.a11y().windows(handle))


class AtSpiHandle:
    """A window found over AT-SPI: the program's process id and the caption."""

    def __init__(self, pid, title):
        self.pid, self.title = pid, title

    def __eq__(self, other):
        return isinstance(other, AtSpiHandle) and (self.pid, self.title) == (other.pid,
                                                                             other.title)

    def __hash__(self):
        return hash((self.pid, self.title))

    def __repr__(self):
        return "AtSpiHandle(%d, %r)" % (self.pid, self.title)


# --------------------------------------------------------------------------
# Wayland: mutter, GNOME's compositor


class MutterSession(AtSpiWindows, WaylandSession):
    """Debian's mutter headless inside dbus-run-session, as an unprivileged
    user; the program runs natively on it (Wayland, no Xwayland) and the
    toolkit draws the title bars. mutter has no window list to ask: the
    program's windows and boxes are found over AT-SPI (on mutter's own
    bus), and keys go through its RemoteDesktop interface."""

    name = "mutter"
    abilities = frozenset({"windows", "keys"})
    lacking_why = ("mutter has no window list to ask (its windows are found over AT-SPI, "
                   "which tells neither place nor frame)")

    def __init__(self, testcase, sandbox, account=None):
        require_programs(testcase, mutter="mutter", dbus_run_session="dbus-bin")
        self._prepare(testcase, sandbox, account)
        self.wayland_display = "tavolin-e2e"
        address_file = os.path.join(sandbox.run, "session-bus-address")
        script = ('printf "%%s\\n" "$DBUS_SESSION_BUS_ADDRESS" > %s && exec mutter --headless '
                  '--wayland --no-x11 --virtual-monitor %dx%d --wayland-display=%s' % (
                      shlex.quote(address_file), SCREEN[0], SCREEN[1], self.wayland_display))
        # Wayland clients repeat a held key themselves, on their own clock:
        # under libfaketime a key held for a few milliseconds would repeat.
        # mutter tells them not to where its settings say so.
        settings = os.path.join(sandbox.home, ".config", "glib-2.0", "settings")
        os.makedirs(settings, exist_ok=True)
        with open(os.path.join(settings, "keyfile"), "w") as out:
            out.write("[org/gnome/desktop/peripherals/keyboard]\nrepeat=false\n")
        sandbox.prepare()  # the settings are the session's user's
        self.process = spawn(testcase, ["dbus-run-session", "--", "sh", "-c", script],
                             self.account, dict(base_env(sandbox), GSETTINGS_BACKEND="keyfile"),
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
            write_helper("remote-keys.py", helper, mode=0o644)
            self.keys = subprocess.Popen(
                [SYSTEM_PYTHON, "-I", helper], env=dict(base_env(self.sandbox), **self.bus.env()),
                stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                start_new_session=True, **self.account.popen_options())
            self.testcase.addCleanup(stop_process_group, self.keys.pid, self.keys)
            self.testcase.addCleanup(self.keys.stdin.close)
            self.testcase.addCleanup(self.keys.stdout.close)
            self.keys_state = self.keys.stdout.readline().decode().strip()
        return None if self.keys_state == "ready" else (self.keys_state or "no answer")

    def lacks(self, ability):
        """Keys, too, where mutter's RemoteDesktop interface takes none."""
        reason = super().lacks(ability)
        if reason is None and ability == "keys":
            missing = self.remote_keyboard()
            if missing:
                return ("mutter's RemoteDesktop interface takes no keys here (%s): no keys "
                        "can be typed headless" % missing)
        return reason

    def press(self, handle, *keys):
        """Types the keys into the window once it is the active one (mutter
        focuses the program's new windows; a box's window is active again
        once the box has gone)."""
        self.need("keys")
        if handle is not None:
            wait_until(lambda: self.is_active(handle), interval=0.1,
                       what="%r to be the active window" % (handle,))
        self.keys.stdin.write((" ".join(keys) + "\n").encode())
        self.keys.stdin.flush()
        answer = self.keys.stdout.readline().decode().strip()
        if answer != "ok":
            raise AssertionError("mutter's RemoteDesktop did not take %r: %s" % (keys, answer))


def _qt_wayland_plugins():
    import glob
    return glob.glob("/usr/lib/*/qt6/plugins/platforms/libqwayland-generic.so")


# --------------------------------------------------------------------------
# Wayland: weston and KWin


class WestonSession(WaylandSession):
    """Debian's weston 10 on its headless backend with its desktop shell, as
    the sandbox's user; the program runs natively on it (Wayland), and the
    toolkit draws the title bars. Its windows are read from weston's scene
    graph (weston-debug, with weston's --debug): each top-level view's
    program, caption, place and size, in stacking order; it tells no focus."""

    name = "weston"
    abilities = frozenset({"windows", "geometry"})
    lacking_why = ("weston's headless backend has no seat (no keyboard, no pointer), and its "
                   "scene graph tells no focus")
    places_boxes_itself = ("weston 10 places a child toplevel by itself, away from its "
                           "parent, whatever the client asks (it offers only xdg_wm_base, "
                           "and xdg_toplevel.set_parent gives no place)")

    def __init__(self, testcase, sandbox, account=None):
        require_programs(testcase, weston="weston", weston_debug="weston")
        self._prepare(testcase, sandbox, account)
        self.wayland_display = "tavolin-e2e"
        self.bus = SessionBus(testcase, sandbox, self.account)
        self.process = spawn(testcase, [
            "weston", "--debug", "--backend=headless-backend.so",
            "--socket=" + self.wayland_display, "--width=%d" % SCREEN[0],
            "--height=%d" % SCREEN[1], "--idle-time=0"],
            self.account, dict(base_env(sandbox), **self.bus.env()),
            log=os.path.join(sandbox.root, "weston.txt"))
        self._wait_socket()

    def views(self):
        """The top-level windows, top first: [{id, pid, caption, rect}], rect
        as (x, y, width, height)."""
        env = dict(base_env(self.sandbox), WAYLAND_DISPLAY=self.wayland_display)
        out = run(["weston-debug", "scene-graph"], self.account, env).stdout.decode(
            errors="replace")
        found = []
        for match in re.finditer(
                r"View \d+ \(role xdg_toplevel, PID (\d+), surface ID (\d+), top-level window "
                r"'(.*)' of [^\n]*\n\s*position: \((-?\d+), (-?\d+)\) -> \((-?\d+), (-?\d+)\)",
                out):
            pid, surface, caption, x1, y1, x2, y2 = match.groups()
            x1, y1, x2, y2 = int(x1), int(y1), int(x2), int(y2)
            found.append({"id": int(surface), "pid": int(pid), "caption": caption,
                          "rect": (x1, y1, x2 - x1, y2 - y1)})
        return found

    def _view(self, handle):
        for view in self.views():
            if view["id"] == handle:
                return view
        raise AssertionError("weston shows no window %s" % handle)

    def scene_order(self):
        """The top-level windows, bottom first, as the scene graph stacks
        them (weston activates nothing here: it has no seat)."""
        return [v["id"] for v in reversed(self.views())]

    def windows(self, program, title):
        return [v["id"] for v in self.views() if v["pid"] == program.pid
                and v["caption"] == title]

    def window_name(self, handle):
        return next((v["caption"] for v in self.views() if v["id"] == handle), None)

    def geometry(self, handle):
        """The window as the toolkit draws it, its title bar included."""
        return self._view(handle)["rect"]

    def outer_geometry(self, handle):
        return self.geometry(handle)  # weston draws no frame

    def frame_extents(self, handle):
        return (0, 0, 0, 0)

    def screen(self):
        return (0, 0) + SCREEN


class KWinWaylandSession(WaylandSession):
    """KDE Plasma's KWin on Wayland (kwin_wayland --virtual), as the
    sandbox's user; the program runs natively on it and KWin draws the
    frames. Debian gives kwin_wayland a file capability (cap_sys_resource);
    where the bounding set lacks it (a container), exec refuses it to every
    user, root too. In a user namespace that maps the user to itself (and
    not the machine's root) the kernel ignores file capabilities, so KWin
    is started there by util-linux's unshare, not copied. Its windows are
    asked of KWin's scripting interface (look()): a script of the test's
    prints them as one line of KWin's log."""

    name = "kwin-wayland"
    abilities = frozenset({"windows", "focus", "geometry", "close", "stacking"})
    lacking_why = ("KWin on Wayland offers its clients no virtual keyboard "
                   "(zwp_virtual_keyboard_v1), and runs no X server here")

    def __init__(self, testcase, sandbox, account=None):
        require_named(testcase, {"kwin_wayland": "kwin-wayland", "unshare": "util-linux"})
        self._prepare(testcase, sandbox, account)
        self.wayland_display = "tavolin-e2e"
        self.bus = SessionBus(testcase, sandbox, self.account)
        # A script's print() is a debug line of the category "js"; its
        # errors are told under "kwin_scripting".
        env = dict(base_env(sandbox), **self.bus.env(), QT_QPA_PLATFORM="wayland",
                   KWIN_COMPOSE="Q", QT_LOGGING_RULES="js.debug=true;kwin_scripting.debug=true")
        self.tool_env = env
        self.looks = 0
        argv = ["kwin_wayland", "--virtual", "--no-lockscreen", "--no-global-shortcuts",
                "--socket", self.wayland_display, "--width", str(SCREEN[0]),
                "--height", str(SCREEN[1])]
        self.process = spawn(testcase, self._runnable(testcase, env) + argv, self.account, env,
                             log=os.path.join(sandbox.root, "kwin-wayland.txt"))
        self._wait_socket()
        # Its scripting interface comes on the bus after the socket.
        wait_until(lambda: self.process.poll() is None and
                   self._kwin("isScriptLoaded", "string:tavolin-e2e-none"), interval=0.05,
                   what="KWin's scripting interface on the session bus")

    def _kwin(self, method, *args):
        result = run(["dbus-send", "--session", "--print-reply", "--dest=org.kde.KWin",
                      "/Scripting", "org.kde.kwin.Scripting." + method] + list(args),
                     self.account, self.tool_env, check=False)
        return result.returncode == 0

    def look(self, action=""):
        """Every window KWin manages, as a script of KWin's sees it (after
        `action`, script text run on each window `c` first):
        [{id, caption, pid, active, frame, client, stacking, maximizable,
        demandsAttention, transientFor}]."""
        self.looks += 1
        mark = "tavolin-e2e-look-%d" % self.looks
        path = os.path.join(self.sandbox.root, mark + ".js")
        with open(path, "w") as out:
            out.write(KWIN_LOOK % {"mark": mark, "action": action})
        os.chmod(path, 0o644)
        log = os.path.join(self.sandbox.root, self.name + ".txt")

        def printed():
            if self.process.poll() is not None:
                raise AssertionError("KWin ended with %r: %s" % (self.process.returncode,
                                                                 self.log_tail()))
            with open(log, "rb") as source:
                for line in source.read().decode(errors="replace").splitlines():
                    if (mark + " ") in line:
                        return [json.loads(line.split(mark + " ", 1)[1])]
            return None
        try:
            # A name KWin knows already is not loaded again.
            if not self._kwin("loadScript", "string:" + path, "string:" + mark):
                raise AssertionError("KWin did not load a script")
            self._kwin("start")
            return wait_until(printed, interval=0.05,
                              what="KWin's script to print the windows")[0]
        finally:
            self._kwin("unloadScript", "string:" + mark)
            os.unlink(path)

    def _one(self, handle, action=""):
        for window in self.look(action):
            if window["id"] == handle:
                return window
        raise AssertionError("KWin has no window %s" % handle)

    def _on(self, handle, statement):
        return 'if (String(c.internalId) == %s) { %s }' % (json.dumps(handle), statement)

    def windows(self, program, title):
        return [w["id"] for w in self.look() if w["pid"] == program.pid
                and w["caption"] == title]

    def window_name(self, handle):
        return next((w["caption"] for w in self.look() if w["id"] == handle), None)

    def focused_window(self):
        return next((w["id"] for w in self.look() if w["active"]), None)

    def focus(self, handle):
        self.request_activation(handle)
        wait_until(lambda: self.focused_window() == handle, interval=0.05,
                   what="KWin to activate %s" % handle)

    def request_activation(self, handle):
        """KWin activates the window as its task manager does."""
        self.look(self._on(handle, "workspace.activeClient = c;"))

    def stacking(self):
        return [w["id"] for w in sorted(self.look(), key=lambda w: w["stacking"])]

    def other_window(self, x, y, width, height):
        """weston's terminal, a window that can be maximised (KWin chooses
        the place and size)."""
        require_named(self.testcase, {"weston-terminal": "weston"})
        other = spawn(self.testcase, ["weston-terminal"], self.account,
                      dict(base_env(self.sandbox), WAYLAND_DISPLAY=self.wayland_display),
                      log=os.path.join(self.sandbox.root, "weston-terminal.txt"))
        return wait_until(lambda: next((w["id"] for w in self.look() if w["pid"] == other.pid),
                                       None), interval=0.05, what="the other window")

    def demands_attention(self, handle):
        return self._one(handle)["demandsAttention"]

    def transient_for(self, handle):
        return self._one(handle)["transientFor"]

    def geometry(self, handle):
        return tuple(self._one(handle)["client"])

    def outer_geometry(self, handle):
        """The window with the frame KWin draws (which it never tells its
        client)."""
        return tuple(self._one(handle)["frame"])

    def frame_extents(self, handle):
        window = self._one(handle)
        (x, y, width, height), (ox, oy, owidth, oheight) = window["client"], window["frame"]
        return (x - ox, ox + owidth - x - width, y - oy, oy + oheight - y - height)

    def screen(self):
        return (0, 0) + SCREEN  # the one virtual output

    def close_window(self, handle):
        """What the close button of KWin's title bar does."""
        self.look(self._on(handle, "c.closeWindow();"))

    def maximise(self, handle):
        """What the maximise button of KWin's title bar does."""
        self.look(self._on(handle, "c.setMaximize(true, true);"))

    def _runnable(self, testcase, env):
        """What runs kwin_wayland as the user: nothing, where its exec is
        allowed; else unshare into a user namespace of the user's own."""
        try:
            if run(["kwin_wayland", "--version"], self.account, env,
                   check=False).returncode == 0:
                return []
        except PermissionError:
            pass  # exec refused (EPERM)
        within = ["unshare", "--user", "--map-user=%d" % self.account.uid,
                  "--map-group=%d" % self.account.gid]
        result = run(within + ["kwin_wayland", "--version"], self.account, env, check=False)
        if result.returncode != 0:
            testcase.skipTest("kwin_wayland cannot be run here: its file capability is refused "
                              "and a user namespace, where it is ignored, cannot be had (%s)"
                              % result.stderr.decode(errors="replace").strip()[-300:])
        return within


KWIN_LOOK = """\
// One look of the tests at the windows KWin manages: one line of its log.
var out = [];
var clients = workspace.clientList();
for (var i = 0; i < clients.length; i++) {
    var c = clients[i];
    %(action)s
}
for (var i = 0; i < clients.length; i++) {
    var c = clients[i], frame = c.frameGeometry, buffer = c.bufferGeometry;
    out.push({id: String(c.internalId), caption: c.caption, pid: c.pid, active: c.active,
              frame: [frame.x, frame.y, frame.width, frame.height],
              client: [buffer.x, buffer.y, buffer.width, buffer.height],
              stacking: c.stackingOrder, maximizable: c.maximizable,
              demandsAttention: c.demandsAttention,
              transientFor: c.transientFor ? String(c.transientFor.internalId) : null});
}
print("%(mark)s " + JSON.stringify(out));
"""


# --------------------------------------------------------------------------
# The table of sessions


class Desktop:
    """One row of the table: a session, how its test classes are named
    (CloseTest runs under openbox as CloseUnderOpenboxTest), the Debian
    packages that bring it (all in the Makefile's TEST_PACKAGES), and
    whether every window test runs there (`every`) or only the checks of a
    desktop: place and size, the menu by keys, the boxes over the window, a
    second start, no maximise."""

    def __init__(self, session, label, packages, every=False):
        self.session, self.label, self.packages, self.every = session, label, packages, every
        self.name = session.name


DESKTOPS = [
    Desktop(XvfbSession, "", ("xvfb", "xdotool", "x11-utils"), every=True),
    Desktop(OpenboxSession, "UnderOpenbox", ("openbox",), every=True),
    Desktop(KWinX11Session, "UnderKWinX11", ("kwin-x11", "breeze")),
    Desktop(Xfwm4Session, "UnderXfwm4", ("xfwm4",)),
    Desktop(SwaySession, "OnSway", ("sway", "wtype", "qt6-wayland"), every=True),
    Desktop(KWinWaylandSession, "OnKWinWayland", ("kwin-wayland", "breeze", "qt6-wayland")),
    Desktop(WestonSession, "OnWeston", ("weston", "qt6-wayland")),
    Desktop(MutterSession, "OnMutter", ("mutter", "dbus-bin", "qt6-wayland")),
]
SESSIONS = {desktop.name: desktop.session for desktop in DESKTOPS}

# Which rows a test class runs on (add_session_classes).
EVERY = "every"        # the rows that run every window test
DESKTOP = "desktop"    # every row: the checks of a desktop


def add_session_classes(namespace, base, rows=DESKTOP, where=None, mixins=()):
    """Adds to a test module's namespace (its globals()) one subclass of
    base per row of the table, other than base's own session: rows EVERY
    or DESKTOP, and of those the ones where(desktop) holds; `mixins` (plain
    classes, not test cases) come before base, with the tests that only
    those rows run. CloseTest gives CloseUnderOpenboxTest, CloseOnSwayTest,
    ...; each is a test class of the module of its own (a ctest entry, see
    list_tests.py). Returns {session name: class}."""
    stem = base.__name__[:-len("Test")] if base.__name__.endswith("Test") else base.__name__
    added = {}
    for desktop in DESKTOPS:
        if desktop.name == (base.SESSION or "xvfb") or (rows == EVERY and not desktop.every):
            continue
        if where is not None and not where(desktop):
            continue
        name = "%s%sTest" % (stem, desktop.label)
        added[desktop.name] = namespace[name] = type(name, tuple(mixins) + (base,), {
            "SESSION": desktop.name, "__module__": namespace["__name__"], "__qualname__": name,
            "__doc__": "%s on the %s session." % (base.__name__, desktop.name)})
    return added


def open_session(name, testcase, sandbox):
    """Starts the named session for the sandbox's programs."""
    if name not in SESSIONS:
        raise ValueError("unknown session %r (one of %s)" % (name, ", ".join(SESSIONS)))
    return SESSIONS[name](testcase, sandbox)
