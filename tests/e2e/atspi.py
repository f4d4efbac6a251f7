"""Session buses and the accessibility reader: box texts and menu items
read as a screen reader reads them, over AT-SPI (any session, and offscreen
too).

    a11y = box.use_atspi()        # private session bus + AT-SPI bus; the
    program = box.start(in_session=True)  # program gets both, accessibility on
    alert = a11y.wait_alert(program, "Error reading cronfile!")
    alert.caption, alert.texts, alert.buttons
    a11y.alerts(program), a11y.wait_no_alert(program)
    a11y.wait_frame(program, texts.MAIN_TITLE)
    a11y.menu_items(program)      # (name, keys) of every menu item, in order

The tree is read by the system's /usr/bin/python3 with pyatspi (Debian's
python3-pyatspi), in a subprocess that prints JSON, whatever Python runs the
tests. Under openbox, sway and mutter the program always gets the session's
private bus (mutter's own under mutter), never one of the machine's; on the
bare Xvfb it gets one with use_atspi().
"""

import json
import os
import subprocess

from programs import DEFAULT_TIMEOUT, SYSTEM_PYTHON, base_env, require_programs, run, spawn, \
    wait_until, write_helper

ATSPI_LAUNCHER_PLACES = ("/usr/libexec/at-spi-bus-launcher",
                         "/usr/lib/at-spi2-core/at-spi-bus-launcher")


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
        write_helper("atspi-reader.py", self.reader, mode=0o644)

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

    def wait_frame(self, program, title, timeout=DEFAULT_TIMEOUT, active=False):
        """The program's window (not a box) of that caption, once readable;
        with active, once it is the active window too (the one the
        keyboard's keys go to)."""
        def found():
            if not program.running():
                raise AssertionError("tavolin ended while its window %r was awaited" % title)
            return next((w for w in self.windows(program) if w["role"] == "frame"
                         and w["name"] == title and (w.get("active") or not active)), None)
        return wait_until(found, timeout, interval=0.2, what="the window %r%s over AT-SPI" % (
            title, " to be active" if active else ""))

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

