"""What the journal of a sandbox's own (journal.py) promises the tests that
read it: the sandbox's programs reach that journald and no other, their
records carry the sandbox's user and land in that user's own file, which
the user reads back; without the daemon they find no journal at all, and
where the machine runs a journald, a sandbox keeps its programs from it."""

import os
import socket
import tempfile
from unittest import mock

import journal
import testcase


class JournalHarnessTest(testcase.TavolinTestCase):

    def test_a_programs_records_are_its_users_and_readable_by_it(self):
        box = self.sandbox()
        log = journal.Journal(self, box)
        tag = "harness-%d" % os.getpid()
        done = box.call(["systemd-cat", "-t", tag, "sh", "-c", "echo one; echo two >&2"],
                        env={"PATH": "/usr/bin:/bin"})
        self.assertEqual(done.returncode, 0, done.stderr)
        records = log.wait_count(2, SYSLOG_IDENTIFIER=tag)
        self.assertEqual([journal.text(r, "MESSAGE") for r in records], ["one", "two"])
        self.assertEqual({r["_UID"] for r in records}, {str(box.uid)})
        self.assertEqual(done.stdout, b"")  # all of it went to the journal
        # It ran where it was started, not at the namespace's root.
        where = box.call(["pwd"], cwd=box.work)
        self.assertEqual(where.stdout.decode().strip(), box.work)
        if journal.has_user_journal(box.uid):  # else root forced into a namespace, or nobody
            self.assertTrue(log.user_files(box.uid), "no user-%d.journal of its own" % box.uid)
            # The sandbox's user reads its own records, as a user reads theirs.
            mine = box.call(["journalctl", "--user", "-o", "cat", "--no-pager", "-q",
                             "SYSLOG_IDENTIFIER=" + tag], env={"PATH": "/usr/bin:/bin"})
            self.assertEqual(mine.stdout.decode().splitlines(), ["one", "two"], mine.stderr)
        # Nothing of it in the machine's journal.
        self.assertFalse(os.path.exists("/run/systemd/journal/flushed") and
                         os.path.samefile("/run/systemd/journal/flushed",
                                          "/proc/%d/root/run/systemd/journal/flushed"
                                          % log.process.pid))

    def test_without_the_daemon_no_journal_is_found(self):
        box = self.sandbox()
        journal.Journal(self, box, daemon=False)
        done = box.call(["systemd-cat", "-t", "harness", "true"], env={"PATH": "/usr/bin:/bin"})
        self.assertNotEqual(done.returncode, 0)
        self.assertIn(b"No such file or directory", done.stderr)


class MachineJournalTest(testcase.TavolinTestCase):

    def test_a_sandbox_keeps_its_programs_from_the_machines_journal(self):
        # The machine's journald stands here as a socket of the test's own.
        with tempfile.TemporaryDirectory() as folder:
            machine = os.path.join(folder, "socket")
            with socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM) as stand_in:
                stand_in.bind(machine)
                with mock.patch.object(journal, "MACHINE_SOCKET", machine):
                    box = self.sandbox()
                    box.prepare()
        if box.journal is None:
            self.skipTest("no mount namespace can be had here: a sandbox's programs reach the "
                          "machine's journal")
        self.assertFalse(box.journal.daemon)
        # Its programs find an empty /run/systemd of the namespace's own.
        seen = box.call(["find", "/run/systemd"]).stdout.decode().split()
        self.assertEqual(seen, ["/run/systemd", "/run/systemd/journal"])
        # Without a journald on the machine nothing changes.
        plain = self.sandbox()
        with mock.patch.object(journal, "MACHINE_SOCKET", os.path.join(plain.root, "none")):
            plain.prepare()
        self.assertIsNone(plain.journal)
