"""With no session bus, the program does without one: it starts no bus
daemon of its own (which would outlive it and the display), and the
programs it launches get its environment unchanged."""

import json
import os

import procs
import programs
import testcase
import texts
from texts import entry_ok

BUS_PROGRAMS = ("dbus-daemon", "dbus-launch")


def bus_processes(box):
    """Processes of the sandbox that run a bus daemon or its launcher."""
    found = []
    for pid in box.processes():
        try:
            with open("/proc/%d/cmdline" % pid, "rb") as cmdline:
                program = os.path.basename(cmdline.read().split(b"\0")[0].decode("latin-1"))
        except OSError:
            continue
        if program in BUS_PROGRAMS:
            found.append(procs.describe(pid))
    return found


class SessionBusTest(testcase.TavolinTestCase):

    def test_no_bus_daemon_and_launched_environment_unchanged(self):
        box = self.sandbox()
        probe = os.path.join(box.bin, "envprobe")
        programs.write_helper("env-probe.py", probe, PYTHON=programs.SHARED_PYTHON,
                              RECORD=repr(box.record_path("env")))
        box.write_cron("1 envprobe\n")
        env = box.env(in_session=True, drop=("DBUS_SESSION_BUS_ADDRESS",))
        program = box.start(env=env)
        session = box.session
        session.wait_window(program, texts.MAIN_TITLE)
        box.wait_prefix_count(entry_ok(1), 3)
        self.assertEqual(bus_processes(box), [], "a session bus daemon was started")
        self.assertStillRunning(program, box)
        program.kill()
        box.wait_launched_done()

        with open(box.record_path("env")) as records:
            seen = [json.loads(line) for line in records]
        self.assertGreaterEqual(len(seen), 3)
        for launched in seen:
            # libfaketime, preloaded into the probe too, names its own
            # semaphore in the probe's environment.
            launched.pop("FAKETIME_SHARED", None)
            self.assertNotIn("DBUS_SESSION_BUS_ADDRESS", launched)
            self.assertEqual(launched, env, "the launched program's environment")


if __name__ == "__main__":
    import unittest
    unittest.main()
