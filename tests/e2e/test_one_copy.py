"""One copy per user whatever the environment says: the instance folder comes
from the user id (userplaces.py gives every sandbox its own /run/user/UID,
/tmp/tavolin-UID and /var/tmp/tavolin-UID), planted folders are never used, the program folder has a
lock of its own, and a second start needs no display."""

import fcntl
import os
import shutil
import signal
import stat
import subprocess
import time

import faultkit
import loglines
import procs
import programs
import sessions
import testcase
import texts
import userplaces
from testcase import NO_ANSWER_BOUND, REAL, REQUEST_DEADLINE, SECOND_START_BOUND, socket_files

NO_DISPLAY = ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")


def private_folder(box, name):
    """A fresh folder of the sandbox's, mode 0700."""
    folder = os.path.join(box.root, name)
    os.mkdir(folder, 0o700)
    return folder


class OneCopyTest(testcase.TavolinTestCase):

    def test_two_starts_whatever_their_variables(self):
        for world in ("runtime folder", "fixed folder"):
            with self.subTest(world=world):
                box = self.sandbox()
                if world == "fixed folder":
                    box.run_user, box.private_tmp = False, True
                box.write_cron("")
                first = box.start_and_wait(4, **REAL)
                run, tmp, home = (private_folder(box, name) for name in ("run2", "tmp2", "home2"))
                variants = [
                    ("other folders", dict(extra={"XDG_RUNTIME_DIR": run, "TMPDIR": tmp,
                                                  "HOME": home})),
                    ("none of them", dict(drop=("XDG_RUNTIME_DIR", "TMPDIR", "HOME"))),
                ]
                for name, options in variants:
                    with self.subTest(variables=name):
                        env = box.env(fast=False, **options)
                        self.assertSecondStartEnds(box, first, lambda: box.start(env=env))
                for folder in (run, tmp, home):
                    self.assertEqual(os.listdir(folder), [], "the second start wrote there")
                self.assertEqual(loglines.prefixes(box.log_lines()), texts.START_LINES)

    def test_copies_that_miss_each_others_socket_do_not_run_together(self):
        box = self.sandbox()
        box.write_cron("")
        first = box.start_and_wait(4, **REAL)
        # The second copy's system has no runtime folder: it finds another
        # instance folder, and only the lock of the program folder stops it.
        box.run_user, box.private_tmp = False, True
        before = box.read_log()
        second = box.start(**REAL)
        self.assertEqual(second.wait_exit(SECOND_START_BOUND), 1, box.output())
        self.assertEqual(box.read_log(), before, "the refused start wrote to the log")
        self.assertStillRunning(first, box)
        self.assertIn(texts.STDERR_PREFIX + texts.OTHER_FOLDER_COPY % box.app, box.output())
        self.assertEqual(socket_files(box.instance_folder("tmp")), [],
                         "the refused copy left its socket")
        self.assertFalse(second.running())

    def test_a_refused_start_shows_why(self):
        # Started from the desktop's menu, a refused start would say nothing
        # anyone sees: where a display can be reached it shows the reason in
        # the plain message box, then ends with status 1.
        box = self.sandbox()
        box.write_cron("")
        lock = os.path.join(box.app, "tavolin.lock")
        os.symlink(box.cron_path, lock)  # a lock file planted as a link
        a11y = box.use_atspi()
        refused = box.start(in_session=True, **REAL)
        reason = ("not started: %s is a link, not a lock file of the user's own that nobody "
                  "else can open; remove it (or ask the administrator to)" % lock)
        alert = a11y.wait_alert(refused, reason)
        self.assertEqual((alert.caption, alert.texts, alert.buttons),
                         (texts.MESSAGE_TITLE, [reason], texts.OK_BUTTON))
        self.assertIn("tavolin: %s\n" % reason, box.output())
        # Its locks are given up while the box waits: once the link is gone,
        # a start runs as the first copy.
        os.unlink(lock)
        first = box.start_and_wait(4, **REAL)
        session = box.use_session()
        session.press(session.wait_window(refused, texts.MESSAGE_TITLE), "Return")
        self.assertEqual(refused.wait_exit(), 1, box.output())
        self.assertEqual(len(box.log_lines()), 4)
        self.assertStillRunning(first, box)

    def test_the_box_caption_survives_an_upgrade(self):
        # A package upgrade replaces the executable under the running copy;
        # the system then names it "tavolin (deleted)".
        box = self.sandbox()
        box.write_cron("")
        session = box.use_session()
        a11y = box.use_atspi()
        program = box.start_and_wait(4, in_session=True, **REAL)
        main = session.wait_window(program, texts.MAIN_TITLE)
        os.unlink(box.exe)
        shutil.copy2(programs.binary(), box.exe)
        self.assertTrue(os.readlink("/proc/%d/exe" % program.pid).endswith(" (deleted)"),
                        "premise: the running executable is gone")
        os.unlink(box.cron_path)
        session.press(main, "ctrl+r")
        alert = a11y.wait_alert(program, texts.READ_ERROR_TEXT)
        self.assertEqual(alert.caption, texts.MESSAGE_TITLE)

    def test_copy_stopped_by_the_folder_lock_still_brings_the_first_forward(self):
        # The first copy started where the system had no runtime folder yet
        # (a cron job before the user logged in) and listens in /tmp; a
        # later start finds the runtime folder, is stopped by the program
        # folder's lock, and reaches the first copy in /tmp.
        box = self.sandbox()
        box.run_user, box.private_tmp = False, True
        box.write_cron("")
        session = box.use_session()
        first = box.start_and_wait(4, in_session=True, **REAL)
        session.wait_window(first, texts.MAIN_TITLE)
        messages = RootMessages(self, session.display)
        box.run_user = True
        startup_id = "test-launcher/tavolin/%d-late_TIME1" % os.getpid()
        self.assertSecondStartEnds(box, first, lambda: box.start(
            in_session=True, extra={"DESKTOP_STARTUP_ID": startup_id}, **REAL))
        programs.wait_until(lambda: "remove: ID=%s" % startup_id in messages.poll(), timeout=10,
                            what="the first copy to take the request")
        self.assertNotIn("another copy", box.output())

    def test_start_while_the_last_copy_is_ending(self):
        # An ending copy has taken its socket away but holds its lock until
        # its process is gone: the new start waits for it, then runs.
        box = self.sandbox()
        box.write_cron("")
        # The lock file as a copy makes it: the user's own, mode 0600.
        lock = os.path.join(box.user_run, "tavolin.lock")
        holder = os.fdopen(os.open(lock, os.O_RDWR | os.O_CREAT, 0o600), "w")
        self.addCleanup(holder.close)
        fcntl.flock(holder, fcntl.LOCK_EX)
        program = box.start(**REAL)
        # It has reached the lock, and waits there: nothing written.
        programs.wait_until(lambda: procs.has_open(program.pid, lock),
                            what="the new copy to open %s" % lock)
        time.sleep(programs.QUIET_PERIOD)
        self.assertEqual(box.read_log(), b"")
        holder.close()
        self.assertStartLines(box.wait_log_count(4))
        self.assertStillRunning(program, box)

    def test_second_start_without_a_display(self):
        box = self.sandbox()
        box.write_cron("")
        first = box.start_and_wait(4, **REAL)
        env = box.env(fast=False, drop=NO_DISPLAY)
        self.assertSecondStartEnds(box, first, lambda: box.start(env=env))
        self.assertNotIn("tavolin:", box.output())

    def test_first_start_without_a_display(self):
        cases = [
            ("no display named", dict(drop=NO_DISPLAY),
             "tavolin: no display to show the window on (neither DISPLAY nor WAYLAND_DISPLAY "
             "is set); not started."),
            ("a display out of reach", dict(drop=("WAYLAND_DISPLAY",), extra={
                "QT_QPA_PLATFORM": "xcb", "DISPLAY": ":12345"}),
             "tavolin: no display could be opened; not started."),
        ]
        for name, options, message in cases:
            with self.subTest(name):
                box = self.sandbox()
                box.write_cron("")
                program = box.start(fast=False, **options)
                self.assertEqual(program.wait_exit(), 1, box.output())
                # The program's own line alone: not the toolkit's words first.
                self.assertEqual(box.output(), "program output (tail): %s\n" % message)
                self.assertEqual(box.listing(), ["cronfile.tab", "tavolin"])
                self.assertEqual(socket_files(box.user_run), [])
                # Nothing is left that would keep the next start out.
                box.start_and_wait(4, **REAL)


class NothingDeliveredTest(testcase.TavolinTestCase):
    """A second start that finds the lock held and gets no answer does not
    report success, and does not hang: one line on standard error, a box
    where a display can be reached, exit code 1; the copy that holds the
    lock runs on, and nothing is written."""

    def freeze(self, box, first):
        os.kill(first.pid, signal.SIGSTOP)
        self.addCleanup(lambda: first.running() and os.kill(first.pid, signal.SIGCONT))

    def remove_socket(self, box, first):
        os.unlink(os.path.join(box.user_run, "tavolin.socket"))

    def hold_connections(self, box, first):
        # The user's own process: it runs in the sandbox, as its user.
        holder = box.popen([programs.SHARED_PYTHON, "-S", "-c", programs.helper_text("holder.py"),
                            os.path.join(userplaces.instance_folder_candidates(box.uid)[0],
                                         "tavolin.socket"), "200"],
                           stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.addCleanup(holder.wait, programs.DEFAULT_TIMEOUT)
        self.addCleanup(holder.stdin.close)
        self.assertEqual(holder.stdout.readline(), b"ready 200\n")

    def test_a_start_that_delivered_nothing_ends_1(self):
        cases = [
            ("the first copy frozen", self.freeze),
            ("its socket removed", self.remove_socket),
            ("200 idle connections held", self.hold_connections),
        ]
        for name, fault in cases:
            with self.subTest(name):
                box = self.sandbox()
                box.write_cron("")
                first = box.start_and_wait(4, **REAL)
                faulted = time.monotonic()
                fault(box, first)
                before = box.read_log()
                second = box.start(**REAL)
                code = second.wait_exit(NO_ANSWER_BOUND)
                if first.running():
                    os.kill(first.pid, signal.SIGCONT)
                if code == 0 and fault == self.hold_connections:
                    # The copy takes connections again once the held ones
                    # reach their deadline: a request may then get through.
                    self.assertGreater(time.monotonic() - faulted, REQUEST_DEADLINE,
                                       "handed over while every connection was held")
                else:
                    self.assertEqual(code, 1, box.output())
                    self.assertIn(texts.STDERR_PREFIX + texts.NO_ANSWER + "\n", box.output())
                self.assertEqual(box.read_log(), before)
                self.assertStillRunning(first, box)

    def test_where_a_display_can_be_reached_a_box_tells_it(self):
        box = self.sandbox()
        box.write_cron("")
        first = box.start_and_wait(4, **REAL)
        self.remove_socket(box, first)
        a11y = box.use_atspi()
        second = box.start(in_session=True, **REAL)
        alert = a11y.wait_alert(second, texts.NO_ANSWER)
        self.assertEqual((alert.caption, alert.texts, alert.buttons),
                         (texts.MESSAGE_TITLE, [texts.NO_ANSWER], texts.OK_BUTTON))
        session = box.use_session()
        session.press(session.wait_window(second, texts.MESSAGE_TITLE), "Return")
        self.assertEqual(second.wait_exit(), 1, box.output())
        self.assertEqual(len(box.log_lines()), 4)
        self.assertStillRunning(first, box)


class CopyInAnotherFolderTest(testcase.TavolinTestCase):
    """The instance folder a start chooses may differ from the running
    copy's: the system's runtime folder has appeared since, or a folder
    that someone else had planted is gone. The start then takes a lock of
    its own, asks the other folders' sockets and hands over. The program
    folder is read-only here, so that its lock cannot tell."""

    def read_only_app(self, box):
        box.write_cron("")
        with open(box.log_path, "wb"):
            pass
        os.chmod(box.app, 0o555)
        self.addCleanup(os.chmod, box.app, 0o755)

    def runtime_folder_appears(self, box):
        box.run_user, box.private_tmp = False, True
        return box.instance_folder("tmp"), lambda: setattr(box, "run_user", True), box.user_run

    def planted_folder_removed(self, box):
        if box.places.mode != "uid":
            self.skipTest("planting a folder for the program's user needs root, and the "
                          "program then runs as a user id of the sandbox's own")
        box.run_user, box.private_tmp = False, True
        box.prepare()  # the folders to plant in
        planted = box.instance_folder("tmp")
        box.keep_owner(planted)
        os.mkdir(planted, 0o700)  # root's
        return box.instance_folder("vartmp"), lambda: os.rmdir(planted), planted

    def test_the_second_start_hands_over(self):
        cases = [
            ("the runtime folder appeared", self.runtime_folder_appears),
            ("a planted folder was removed", self.planted_folder_removed),
        ]
        for name, arrange in cases:
            with self.subTest(name):
                box = self.sandbox()
                if box.uid == 0:
                    self.skipTest("the program runs as root, who writes a read-only folder")
                used, change, chosen_next = arrange(box)
                self.read_only_app(box)
                first = box.start_and_wait(4, **REAL)
                self.assertEqual(socket_files(used), [os.path.join(used, "tavolin.socket")],
                                 "premise: the first copy listens there")
                self.assertFalse(os.path.lexists(os.path.join(box.app, "tavolin.lock")),
                                 "premise: the program folder has no lock file")
                change()
                self.assertSecondStartEnds(box, first, **REAL)
                self.assertTrue(os.path.isdir(chosen_next),
                                "premise: the second start chose %s" % chosen_next)
                self.assertEqual(socket_files(chosen_next), [], "the second start listened")
                self.assertEqual(loglines.prefixes(box.log_lines()), texts.START_LINES)


def open_modes(pid, path):
    """How a process has the file at path open: the access mode of each
    descriptor on it (os.O_RDONLY, ...), the file told by its inode."""
    wanted = os.stat(path)
    modes = []
    for name in os.listdir("/proc/%d/fd" % pid):
        try:
            info = os.stat("/proc/%d/fd/%s" % (pid, name))
            with open("/proc/%d/fdinfo/%s" % (pid, name)) as fdinfo:
                flags = [l.split()[1] for l in fdinfo if l.startswith("flags:")][0]
        except (OSError, IndexError):
            continue
        if (info.st_dev, info.st_ino) == (wanted.st_dev, wanted.st_ino):
            modes.append(int(flags, 8) & os.O_ACCMODE)
    return modes


class ReadOnlyLockFileTest(testcase.TavolinTestCase):
    """A lock file of the user's own that cannot be written (a read-only
    home or program folder; here its mode, 0400) is opened for reading and
    locked: the copy runs, and its lock holds."""

    def test_a_lock_file_that_cannot_be_written(self):
        for where in ("program folder", "instance folder"):
            with self.subTest(where):
                box = self.sandbox()
                box.write_cron("")
                if box.uid == 0:
                    self.skipTest("the program runs as root, who may write a file of mode 0400")
                box.prepare()
                lock = os.path.join(box.app if where == "program folder" else box.user_run,
                                    "tavolin.lock")
                with open(lock, "wb"):
                    pass
                os.chmod(lock, 0o400)
                first = box.start_and_wait(4, **REAL)
                self.assertEqual(open_modes(first.pid, lock), [os.O_RDONLY])
                self.assertEqual(stat.S_IMODE(os.stat(lock).st_mode), 0o400)
                self.assertSecondStartEnds(box, first, **REAL)
                if where == "program folder":
                    # A copy that finds another instance folder is kept out
                    # by this lock.
                    box.run_user, box.private_tmp = False, True
                    other = box.start(**REAL)
                    self.assertEqual(other.wait_exit(NO_ANSWER_BOUND), 1, box.output())
                    self.assertIn(texts.STDERR_PREFIX + texts.OTHER_FOLDER_COPY % box.app,
                                  box.output())
                self.assertEqual(loglines.prefixes(box.log_lines()), texts.START_LINES)


class PlantedFolderTest(testcase.TavolinTestCase):
    """Root plants a folder where the program looks for its own: the
    program, run as the sandbox's own user, never uses it and still runs one
    copy."""

    def user_box(self):
        box = self.sandbox()
        if box.places.mode != "uid":
            self.skipTest("planting folders for the program's user needs root, and the "
                          "program then runs as a user id of the sandbox's own")
        box.run_user, box.private_tmp = False, True
        box.write_cron("")
        box.prepare()  # the folders to plant in
        return box

    def start(self, box):
        return faultkit.start_with(box, box.env(fast=False))

    def plant(self, box, where, kind):
        path = box.instance_folder(where)
        # Root's, whatever the start gives to the sandbox's user.
        box.keep_owner(path)
        if kind == "root's":
            os.mkdir(path, 0o700)
        elif kind == "open to all":
            os.mkdir(path)
            os.chmod(path, 0o777)
            os.chown(path, box.uid, box.gid)
        elif kind == "open to the group":
            os.mkdir(path)
            os.chmod(path, 0o770)
            os.chown(path, box.uid, box.gid)
        elif kind == "a link":
            target = os.path.join(box.root, "elsewhere-%s" % where)
            os.mkdir(target, 0o700)
            os.chown(target, box.uid, box.gid)
            os.symlink(target, path)
        elif kind == "a file":
            with open(path, "w"):
                pass
        return path

    def test_planted_folders_are_skipped(self):
        cases = [
            ("/tmp: root's", [("tmp", "root's")], False, "vartmp"),
            ("/tmp: open to all", [("tmp", "open to all")], False, "vartmp"),
            ("/tmp: open to the group", [("tmp", "open to the group")], False, "vartmp"),
            ("/tmp: a link to a folder of the user's", [("tmp", "a link")], False, "vartmp"),
            ("/tmp: a file", [("tmp", "a file")], False, "vartmp"),
            ("/run/user/UID open to others", [], "open", "tmp"),
            ("/run/user/UID of root's", [], "root's", "tmp"),
        ]
        for name, plants, runtime, used in cases:
            with self.subTest(name):
                box = self.user_box()
                if runtime:
                    box.run_user = True
                    box.prepare()
                    box.keep_owner(box.user_run)
                    if runtime == "open":
                        os.chmod(box.user_run, 0o755)
                    else:
                        os.chown(box.user_run, 0, 0)
                planted = [self.plant(box, where, kind) for where, kind in plants]
                first = self.start(box)
                lines = box.wait_log_count(4)
                self.assertStartLines(lines)
                with open("/proc/%d/status" % first.pid) as status:
                    uids = [l.split()[1:] for l in status if l.startswith("Uid:")][0]
                self.assertEqual(uids, [str(box.uid)] * 4,
                                 "premise: the program runs as the sandbox's user")
                folder = box.instance_folder(used)
                st = os.lstat(folder)
                self.assertEqual((st.st_uid, stat.S_IMODE(st.st_mode)), (box.uid, 0o700))
                self.assertEqual(len(socket_files(folder)), 1, os.listdir(folder))
                for path in planted + [box.user_run]:
                    if os.path.isdir(path) and not os.path.islink(path):
                        self.assertEqual(os.listdir(path), [], "a planted folder was used")

                self.assertSecondStartEnds(box, first, lambda: self.start(box))
                self.assertEqual(len(box.log_lines()), 4)

    def test_no_usable_folder_refuses_to_start(self):
        box = self.user_box()
        planted = [self.plant(box, "tmp", "open to all"), self.plant(box, "vartmp", "root's")]
        program = self.start(box)
        self.assertEqual(program.wait_exit(), 1, box.output())
        output = box.output()
        self.assertIn("tavolin: not started: there is no private folder for the rule that only "
                      "one copy runs. These folders are someone else's or open to others "
                      "(remove them or ask the administrator):\n  %s (not the user's own, or "
                      "open to others)\n  %s (not the user's own, or open to others)\n"
                      % tuple(userplaces.instance_folder_candidates(box.uid)[1:3]), output)
        self.assertEqual(box.listing(), ["cronfile.tab", "tavolin"], "something was written")
        for path in planted:
            self.assertEqual(os.listdir(path), [])


class AnotherUsersLocksAndPlantsTest(testcase.TavolinTestCase):
    """Another account holds every lock it can get on the program folder, its
    files and the shared temporary folders, and plants folders, links, files
    and FIFOs where the program looks for its instance folder: the program
    still starts, logs and launches, and never uses what was planted."""

    def setUp(self):
        if not faultkit.can_setpriv():
            self.skipTest("an attack as another account (nobody) needs root and setpriv")

    def attack(self, box, plants):
        systmp, sysvartmp = box.system_path("/tmp"), box.system_path("/var/tmp")
        locked = [box.root, box.app, box.cron_path, box.log_path, systmp, sysvartmp,
                  os.path.join(box.app, "tavolin.lock")]
        where = {"tmp": box.instance_folder("tmp"), "vartmp": box.instance_folder("vartmp")}
        planted = ["%s=%s" % (kind, where[place]) for place, kind in plants]
        attacker = subprocess.Popen(
            faultkit.nobody_argv("attacker.py", ":".join(locked), *planted),
            env=faultkit.NOBODY_ENV, stdin=subprocess.PIPE, stdout=subprocess.PIPE, cwd="/")

        def stop():
            attacker.stdin.close()
            attacker.wait(programs.DEFAULT_TIMEOUT)
        self.addCleanup(stop)
        self.assertEqual(attacker.stdout.readline(), b"ready\n")
        return [where[place] for place, _ in plants]

    def test_the_program_runs_beside_the_attack(self):
        cases = [
            ("runtime folder; /tmp and /var/tmp planted", True,
             [("tmp", "open folder"), ("vartmp", "link")], "run"),
            ("no runtime folder; /tmp planted", False, [("tmp", "folder")], "sysvartmp"),
            ("no runtime folder; /tmp a FIFO", False, [("tmp", "fifo")], "sysvartmp"),
            ("no runtime folder; both planted", False,
             [("tmp", "open folder"), ("vartmp", "folder")], "pwhome"),
            ("no runtime folder; a link and a file", False,
             [("tmp", "link"), ("vartmp", "file")], "pwhome"),
        ]
        for name, run_user, plants, used in cases:
            with self.subTest(name):
                box = self.sandbox()
                box.run_user, box.private_tmp, box.private_home = run_user, True, True
                # The attacker locks /tmp and /var/tmp themselves: the
                # sandbox's own, not the machine's.
                box.own_tmp = True
                box.prepare()
                me = box.uid
                os.chmod(box.root, 0o755)
                box.add_recorder("record")
                box.write_cron("1 record tick\n")
                with open(box.log_path, "wb"):
                    pass
                os.chmod(box.log_path, 0o644)
                paths = self.attack(box, plants)
                before = {path: os.lstat(path) for path in paths}
                listings = {path: sorted(os.listdir(path)) for path in paths
                            if os.path.isdir(path) and not os.path.islink(path)}

                first = box.start(fast=True)
                lines = box.wait_prefix_count(texts.entry_ok(1), 2)
                self.assertStartLines(lines)
                programs.wait_until(lambda: len(box.records("record")) >= 2, what="2 launches")
                folder = {"run": box.user_run, "sysvartmp": box.instance_folder("vartmp"),
                          "pwhome": box.instance_folder("pwhome")}[used]
                st = os.lstat(folder)
                self.assertEqual((st.st_uid, stat.S_IMODE(st.st_mode)), (me, 0o700), folder)
                self.assertEqual(socket_files(folder), [os.path.join(folder, "tavolin.socket")])
                for path in paths:
                    after = os.lstat(path)
                    self.assertEqual((after.st_ino, after.st_mode, after.st_uid),
                                     (before[path].st_ino, before[path].st_mode,
                                      before[path].st_uid), "%s was changed" % path)
                for path, listing in listings.items():
                    self.assertEqual(sorted(os.listdir(path)), listing, "%s was used" % path)

                # A second start finds the first one, as ever.
                self.assertSecondStartEnds(box, first, log_may_grow=True, fast=False)
                first.kill()


class SecondStartOnSwayTest(testcase.TavolinTestCase):
    """On Wayland a second start hands the first copy an xdg-activation
    token: one asked of the compositor when the start has none (from a
    terminal)."""

    def test_second_start_brings_the_first_forward(self):
        # What sway does with an activation is the user's choice
        # (focus_on_window_activation): sway 1.7 marks the window urgent by
        # default, and gives it the focus with "smart" or "focus".
        for setting, outcome in (("smart", "focused"), (None, "urgent")):
            with self.subTest(focus_on_window_activation=setting):
                self.check_second_start(setting, outcome)

    def check_second_start(self, setting, outcome):
        box = self.sandbox(session_name="sway")
        box.write_cron("")
        extra = "focus_on_window_activation %s\n" % setting if setting else ""
        box.session = session = sessions.SwaySession(self, box, config_extra=extra)
        programs.require_programs(self, zenity="zenity")
        first = box.start_and_wait(4, in_session=True, **REAL)
        main = session.wait_window(first, texts.MAIN_TITLE)

        # Another program's window takes the focus.
        env = dict(programs.base_env(box), **session.env(), GDK_BACKEND="wayland",
                   NO_AT_BRIDGE="1")
        other = programs.spawn(self, ["zenity", "--info", "--text", "another program"],
                               session.account, env)

        def other_focused():
            focused = session.focused_window()
            node = session.node(focused) if focused else None
            return node is not None and node.get("pid") == other.pid
        programs.wait_until(other_focused, what="the other program's window to take the focus")
        self.assertFalse(session.node(main).get("urgent"))

        # Started from a terminal: no token of its own.
        self.assertSecondStartEnds(
            box, first, in_session=True, drop=("XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"),
            **REAL)
        if outcome == "focused":
            programs.wait_until(lambda: session.focused_window() == main, timeout=10,
                                what="the first copy's window to get the focus back")
        else:
            programs.wait_until(lambda: session.node(main).get("urgent"), timeout=10,
                                what="the first copy's window to be marked urgent")
            self.assertTrue(other_focused())
        self.assertEqual(session.windows(first, texts.MAIN_TITLE), [main])

class RootMessages:
    """What a launcher sees on the root window: the startup notification
    messages (_NET_STARTUP_INFO_BEGIN, then _NET_STARTUP_INFO pieces of 20
    bytes up to a zero byte), on an X connection of the test's own."""

    PROPERTY_NOTIFY = 28
    CLIENT_MESSAGE = 33

    def __init__(self, testcase, display):
        self.client = sessions.XClient(testcase, display)
        ctypes, lib = self.client.ctypes, self.client.lib
        self.ctypes = ctypes

        class Event(ctypes.Structure):
            _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                        ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                        ("window", ctypes.c_ulong), ("a", ctypes.c_ulong),
                        ("b", ctypes.c_ulong), ("rest", ctypes.c_long * 17)]
        self.Event = Event
        lib.XInternAtom.restype = ctypes.c_ulong
        lib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        lib.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
        lib.XPending.argtypes = [ctypes.c_void_p]
        lib.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(Event)]
        lib.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong,
                                        ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                        ctypes.c_char_p, ctypes.c_int]
        dpy = self.client.dpy
        self.begin = lib.XInternAtom(dpy, b"_NET_STARTUP_INFO_BEGIN", 0)
        self.more = lib.XInternAtom(dpy, b"_NET_STARTUP_INFO", 0)
        self.stamp = lib.XInternAtom(dpy, b"_TAVOLIN_TEST_STAMP", 0)
        lib.XSelectInput(dpy, self.client.root, 1 << 22)  # PropertyChangeMask
        lib.XSync(dpy, 0)
        self.messages = []
        self.partial = None
        self.times = []

    def poll(self):
        lib, dpy = self.client.lib, self.client.dpy
        event = self.Event()
        while lib.XPending(dpy):
            lib.XNextEvent(dpy, self.ctypes.byref(event))
            if event.type == self.PROPERTY_NOTIFY and event.a == self.stamp:
                self.times.append(event.b)
            if event.type != self.CLIENT_MESSAGE or event.a not in (self.begin, self.more):
                continue
            # The 20 bytes of a format-8 message follow its format field.
            data = self.ctypes.string_at(self.ctypes.addressof(event.rest), 20)
            if event.a == self.begin:
                self.partial = b""
            if self.partial is None:
                continue
            self.partial += data.split(b"\0")[0]
            if b"\0" in data:
                self.messages.append(self.partial.decode("utf-8", "replace"))
                self.partial = None
        return self.messages

    def server_time(self):
        """The X server's time now, as a launcher puts it in a startup id."""
        lib = self.client.lib
        lib.XChangeProperty(self.client.dpy, self.client.root, self.stamp, 31, 8, 0, b"x", 1)
        lib.XSync(self.client.dpy, 0)
        return programs.wait_until(lambda: self.poll() is not None and self.times and
                                   self.times[-1], what="a time stamp from the X server")


class StartupIdUnderOpenboxTest(testcase.TavolinTestCase):
    """On X11 a second start from a launcher passes its DESKTOP_STARTUP_ID:
    the first copy is activated and completes the id's startup sequence."""

    def start_first(self):
        """The first copy, and another program's window, both managed."""
        box = self.sandbox(session_name="openbox")
        box.write_cron("")
        session = box.use_session()
        self.other = session.x_client().create_window(0, 0, 400, 300, "another program")
        programs.wait_until(
            lambda: "0x%x" % self.other in session.root_property("_NET_CLIENT_LIST"),
            what="openbox to manage the other window")
        first = box.start_and_wait(4, in_session=True, **REAL)
        main = session.wait_window(first, texts.MAIN_TITLE)
        programs.wait_until(lambda: session.active_window() == main, timeout=10,
                            what="the new window to be active")
        return box, session, first, main

    def second_start(self, box, first, startup_id):
        self.assertSecondStartEnds(box, first, in_session=True,
                                   extra={"DESKTOP_STARTUP_ID": startup_id}, **REAL)

    def test_second_start_is_activated_and_ends_its_startup(self):
        box, session, first, main = self.start_first()
        other = self.other
        session.focus(other)
        programs.wait_until(lambda: session.active_window() == other, timeout=10,
                            what="the other window to be active")
        messages = RootMessages(self, session.display)
        for name, with_time in (("with the launch time", True), ("without a time", False)):
            with self.subTest(name):
                session.focus(other)
                programs.wait_until(lambda: session.active_window() == other, timeout=10,
                                    what="the other window to be active")
                startup_id = "test-launcher/tavolin/%d-%s" % (os.getpid(), name[:4].strip())
                if with_time:
                    startup_id += "_TIME%d" % messages.server_time()
                self.second_start(box, first, startup_id)
                programs.wait_until(lambda: session.active_window() == main, timeout=10,
                                    what="the first copy's window to be active")
                programs.wait_until(lambda: "remove: ID=%s" % startup_id in messages.poll(),
                                    timeout=10, what="the remove message of %s" % startup_id)
        self.assertEqual(session.windows(first, texts.MAIN_TITLE), [main])

    def test_minimised_window_stays_minimised(self):
        box, session, first, main = self.start_first()
        session.xdotool("windowminimize", "--sync", main)
        messages = RootMessages(self, session.display)
        startup_id = "test-launcher/tavolin/%d-min_TIME%d" % (os.getpid(), messages.server_time())
        self.second_start(box, first, startup_id)
        programs.wait_until(lambda: "remove: ID=%s" % startup_id in messages.poll(), timeout=10,
                            what="the remove message")
        time.sleep(programs.QUIET_PERIOD)  # room for a wrong restore to show
        self.assertIn("_NET_WM_STATE_HIDDEN", session.xprop("-id", str(main), "_NET_WM_STATE"))
        self.assertNotEqual(session.active_window(), main)


if __name__ == "__main__":
    import unittest
    unittest.main()
