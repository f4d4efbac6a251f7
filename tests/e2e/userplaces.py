"""The system folders of the one-copy rule, private to each sandbox.

Tavolin finds its instance folder from the real user id alone, never from
its environment: the first usable of instance_folder_candidates()
(/run/user/UID, else /tmp/tavolin-UID, else /var/tmp/tavolin-UID, else
.tavolin-UID in the home that the password database names). Tests that
run side by side as one user, and a copy the user runs on the desktop,
would all meet there. So each sandbox keeps its
copies apart in one of two ways, whichever the machine allows:

"uid" (as root): every process the sandbox starts (the copies, the programs
    they launch, the servers and helpers they talk to: the session bus,
    sway, mutter, dex) runs as a user id of the sandbox's own, taken at
    random from a range no account uses and unique on the machine while the
    sandbox lives. It has no entry in the password database: HOME and the
    XDG folders name the sandbox's, and the servers that insist on an entry
    (dbus-daemon) get one from Debian's libnss-wrapper, preloaded with a
    passwd file of the sandbox's (account_env). Its /run/user/UID,
    /tmp/tavolin-UID and /var/tmp/tavolin-UID are then the sandbox's alone,
    on the machine's own /run/user, /tmp and /var/tmp. The sandbox's
    folders are that user's (what the test made there as root is given to
    it before each start; what a test gives to someone else, or keeps with
    keep_owner(), stays so). At the end every process of that user is ended
    and what it left in /run/user, /tmp, /var/tmp and /dev/shm is removed.
    No namespace is needed: this works in a chroot and in a container that
    refuses unshare.

"namespace" (as another user): every process that may start a copy runs in
    a user namespace that maps the user to itself, with a mount namespace
    inside it (a less privileged one: its mounts never reach the machine,
    so / need not be made private, which fails in a chroot) in which
      /run/user       is a fresh tmpfs;
      /run/user/UID   is the sandbox's run/ folder (its XDG_RUNTIME_DIR);
      /tmp, /var/tmp  are the machine's; with `private_tmp`, the sandbox's
                      own systmp/ and sysvartmp/ (mode 1777, like the real
                      ones); the sandbox itself stays at its path.

Where neither can be had (a plain user in a chroot, or in a container that
refuses unshare), a test that starts a copy skips with the reason.
TAVOLIN_E2E_PLACES=uid|namespace|none chooses one way, to try it.

The options of a sandbox, read at each start, so that two starts of one
sandbox can see two systems:
  run_user      False: the program finds no /run/user/UID (a user without a
                login session); with "uid" the folder is moved aside.
  private_tmp   True: the program's /tmp and /var/tmp are folders a test may
                plant in without touching anyone else's (system_path() tells
                where the test finds them): with "namespace" the sandbox's
                systmp/ and sysvartmp/; with "uid" the machine's own, where
                only this sandbox's user has names, if they are root's and
                sticky as a program needs them (tmp_way); else the sandbox's
                user binds systmp/ and sysvartmp/ over them in a user
                namespace of its own; else the test skips.
  own_tmp       True (with private_tmp): /tmp and /var/tmp are the sandbox's
                alone, for a test that plants names that are not the user's
                (/tmp/tavolin): with "uid" always in the user namespace.
  private_home  True: the copies find the sandbox's pwhome/ as their user's
                home in the password database (libnss-wrapper with a passwd
                file of the sandbox's, in either way), for a program that
                looks there.
The second account of the attack tests (nobody) is another user than the
sandbox's in either way; only root can switch to it.
"""

import ctypes
import os
import random
import shutil
import signal
import stat
import tempfile
import time

import procs

CLONE_NEWNS = 0x00020000
CLONE_NEWUSER = 0x10000000
MS_BIND = 0x1000
MS_REC = 0x4000
PR_SET_DUMPABLE = 4

FORCE = "TAVOLIN_E2E_PLACES"
# User ids no account or container range uses; one of them per sandbox.
UID_FIRST = 0x60000000
UID_COUNT = 0x10000000
HIDDEN = "/run/user/.tavolin-e2e-hidden-%d"  # /run/user/UID while run_user is False

libc = ctypes.CDLL(None, use_errno=True)
libc.mount.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_char_p, ctypes.c_ulong,
                        ctypes.c_char_p]
libc.unshare.argtypes = [ctypes.c_int]


def instance_folder_candidates(uid, home=None):
    """The folders the program tries for its instance folder, in its order
    (src/core/instance/instancefolder.cpp): the runtime folder, a folder of
    the user's in /tmp, then in /var/tmp, then in the home of the password
    database (given as `home`, an absolute path), as the program sees them."""
    candidates = ["/run/user/%d" % uid, "/tmp/tavolin-%d" % uid, "/var/tmp/tavolin-%d" % uid]
    if home and home.startswith("/"):
        candidates.append("%s/.tavolin-%d" % (home.rstrip("/"), uid))
    return candidates


def instance_folder_in_use(uid, home=None):
    """The first candidate that is a private folder of the user's (theirs,
    mode 0700, not a link), as a running copy leaves it; None if none is."""
    for candidate in instance_folder_candidates(uid, home):
        try:
            st = os.lstat(candidate)
        except OSError:
            continue
        if stat.S_ISDIR(st.st_mode) and st.st_uid == uid and stat.S_IMODE(st.st_mode) == 0o700:
            return candidate
    return None


class Unavailable(Exception):
    """No way to keep a sandbox's copies apart on this machine."""


def check(result, what):
    if result != 0:
        error = ctypes.get_errno()
        raise OSError(error, "%s: %s" % (what, os.strerror(error)))


def mount(source, target, fstype=None, flags=0, data=None):
    check(libc.mount(source.encode() if source else None, target.encode(),
                       fstype.encode() if fstype else None, flags,
                       data.encode() if data else None), "mount %s" % target)


def _write(path, text):
    with open(path, "w") as out:
        out.write(text)


# --------------------------------------------------------------------------
# Which way this machine allows


def _become(uid, gid):
    os.setgroups([])
    os.setresgid(gid, gid, gid)
    os.setresuid(uid, uid, uid)
    # A change of user makes /proc/self root's; the user writes its maps
    # there when it makes a namespace.
    libc.prctl(PR_SET_DUMPABLE, 1, 0, 0, 0)


def _enter_namespace(uid, gid, own_run_user=True, keep=None):
    """Enters a user namespace mapping uid and gid to themselves and a mount
    namespace in it; with own_run_user, a fresh /run/user of its own, into
    which `keep` (a folder of the machine's /run/user) is bound back."""
    check(libc.unshare(CLONE_NEWUSER | CLONE_NEWNS), "unshare")
    _write("/proc/self/setgroups", "deny")
    _write("/proc/self/uid_map", "%d %d 1\n" % (uid, uid))
    _write("/proc/self/gid_map", "%d %d 1\n" % (gid, gid))
    if not own_run_user:
        return
    # Opened in this namespace: a mount is bound from its own namespace only.
    held = os.open(keep, os.O_PATH | os.O_DIRECTORY) if keep else None
    try:
        if os.path.isdir("/run/user"):
            mount("tmpfs", "/run/user", "tmpfs", 0, "mode=0755,size=1m")
        else:
            # A system without /run/user (a container): a fresh /run holds it.
            mount("tmpfs", "/run", "tmpfs", 0, "mode=0755,size=1m")
            os.mkdir("/run/user", 0o755)
        if held is not None:
            os.mkdir(keep, 0o700)
            mount("/proc/self/fd/%d" % held, keep, flags=MS_BIND)
    finally:
        if held is not None:
            os.close(held)


def _try_in_child(action):
    """None when action() works in a child process, else why not."""
    read_end, write_end = os.pipe()
    pid = os.fork()
    if pid == 0:
        try:
            os.close(read_end)
            action()
            os._exit(0)
        except BaseException as error:  # noqa: B902 - reported to the parent
            try:
                os.write(write_end, str(error).encode(errors="replace")[:500])
            finally:
                os._exit(1)
    os.close(write_end)
    with os.fdopen(read_end, "rb") as pipe:
        message = pipe.read().decode(errors="replace")
    _, status = os.waitpid(pid, 0)
    return None if os.waitstatus_to_exitcode(status) == 0 else (message or "failed")


_chosen = None
_tmp_way = None


def _sticky_root_folder(path):
    """Whether path is a folder as /tmp should be: root's, sticky."""
    try:
        st = os.lstat(path)
    except OSError:
        return False
    return st.st_uid == 0 and (st.st_mode & 0o1777) == 0o1777 and os.path.isdir(path)


def tmp_way(whole=False):
    """How a sandbox run as a user id of its own gets /tmp and /var/tmp to
    plant in ("uid" mode, private_tmp): the machine's own where they are
    root's and sticky, as a program needs them (only the sandbox's user
    has names there), unless the test plants names of any kind (`whole`,
    the sandbox's own_tmp); else folders of the sandbox's bound over them in
    a user namespace that the sandbox's user makes (not in a chroot); else
    None and why."""
    global _tmp_way
    if not whole and _sticky_root_folder("/tmp") and _sticky_root_folder("/var/tmp"):
        return ("machine", "")
    if _tmp_way is None:
        problem = _try_in_child(lambda: (_become(UID_FIRST, UID_FIRST),
                                         _enter_namespace(UID_FIRST, UID_FIRST, False)))
        _tmp_way = ("namespace", "") if problem is None else (None, problem)
    if _tmp_way[0] is None:
        why = ("the test plants names anyone could use there" if whole else
               "this machine's /tmp or /var/tmp is not root's with the sticky bit, so a "
               "program refuses its folder there")
        return (None, "%s, and a user namespace to put the sandbox's own in their place "
                      "cannot be had (%s)" % (why, _tmp_way[1]))
    return _tmp_way


def mechanism():
    """("uid" | "namespace" | None, why the others cannot be had), once per
    process."""
    global _chosen
    if _chosen is None:
        forced = os.environ.get(FORCE)
        candidates = ["uid", "namespace"] if os.geteuid() == 0 else ["namespace"]
        if forced:
            candidates = [forced] if forced in ("uid", "namespace") else []
        reasons = ["%s=%s" % (FORCE, forced)] if forced else []
        if os.geteuid() != 0 and "uid" not in candidates and not forced:
            reasons.append("a user id of each sandbox's own needs root")
        found = None
        for name in candidates:
            if name == "uid":
                problem = _try_in_child(lambda: _become(UID_FIRST, UID_FIRST))
                what = "switching to a user id of its own"
            else:
                problem = _try_in_child(lambda: _enter_namespace(os.geteuid(), os.getegid()))
                what = "a user namespace with a mount namespace"
            if problem is None:
                found = name
                break
            reasons.append("%s: %s" % (what, problem))
        _chosen = (found, "; ".join(reasons))
    return _chosen


# --------------------------------------------------------------------------
# One sandbox's places


def _taken(uid):
    try:
        import pwd
        pwd.getpwuid(uid)
        return True
    except KeyError:
        pass
    return any(os.path.lexists(path)
               for path in instance_folder_candidates(uid) + [HIDDEN % uid])


def _processes_of(uid):
    """Live processes whose real user id is uid."""
    found = []
    for pid in procs.pids():
        try:
            with open("/proc/%d/status" % pid) as status:
                fields = dict(line.split(":", 1) for line in status if ":" in line)
        except OSError:
            continue
        if int(fields.get("Uid", "-1 0").split()[0]) == uid and \
                fields.get("State", "").split()[:1] != ["Z"]:
            found.append(pid)
    return found


def _remove(path):
    try:
        if os.path.isdir(path) and not os.path.islink(path):
            shutil.rmtree(path, ignore_errors=True)
        else:
            os.unlink(path)
    except FileNotFoundError:
        pass


class Places:
    """The one-copy places of one sandbox (anything with `root` and `run`
    folders and the options above)."""

    def __init__(self, owner):
        self.owner = owner
        self.mode, self.reason = mechanism()
        self.keep = set()  # paths whose owner a test chose
        self.stand_ins = {}  # with "namespace": _stand_ins() as the last prepare() found it
        if self.mode == "uid":
            self.uid = self.gid = self._allocate()
        else:
            self.uid, self.gid = os.geteuid(), os.getegid()

    # The user ----------------------------------------------------------

    def _allocate(self):
        os.makedirs("/run/user", 0o755, exist_ok=True)
        chance = random.SystemRandom()
        for _ in range(1000):
            uid = UID_FIRST + chance.randrange(UID_COUNT)
            if _taken(uid):
                continue
            try:
                os.mkdir("/run/user/%d" % uid, 0o700)  # taken from here on
            except FileExistsError:
                continue
            os.chown("/run/user/%d" % uid, uid, uid)
            return uid
        raise AssertionError("no free user id for a sandbox")

    def is_other_user(self):
        return self.uid != os.geteuid()

    # Paths -------------------------------------------------------------

    def system_path(self, path):
        """Where the test finds a path of the sandbox's system: /run/user/UID,
        /tmp and /var/tmp and what is below them, as its programs see them."""
        own = "/run/user/%d" % self.uid
        if self.mode is not None:
            pairs = [(own, self.owner.run)] if self.mode == "namespace" else []
            if getattr(self.owner, "private_tmp", False) and self._tmp_bound():
                pairs += [("/tmp", os.path.join(self.owner.root, "systmp")),
                          ("/var/tmp", os.path.join(self.owner.root, "sysvartmp"))]
            for system, seen in pairs:
                if path == system or path.startswith(system + "/"):
                    return seen + path[len(system):]
        return path

    def _tmp_bound(self):
        """Whether the sandbox's systmp/ and sysvartmp/ stand for /tmp and
        /var/tmp (with private_tmp)."""
        return self.mode == "namespace" or tmp_way(self._whole_tmp())[0] == "namespace"

    def _whole_tmp(self):
        return bool(getattr(self.owner, "own_tmp", False))

    # Before each start -------------------------------------------------

    def prepare(self):
        """In the test process, before a start: the system the sandbox's
        options ask for. Raises Unavailable where there is no way."""
        if self.mode is None:
            raise Unavailable("the sandbox's copies cannot be kept apart from other copies of "
                              "this user: %s" % self.reason)
        if getattr(self.owner, "private_tmp", False):
            way = tmp_way(self._whole_tmp()) if self.mode == "uid" else ("namespace", "")
            if way[0] is None:
                raise Unavailable("the sandbox cannot have /tmp and /var/tmp to plant in: %s"
                                  % way[1])
            if self._tmp_bound():
                for name in ("systmp", "sysvartmp"):
                    folder = os.path.join(self.owner.root, name)
                    os.makedirs(folder, exist_ok=True)
                    os.chmod(folder, 0o1777)
        if self.mode == "namespace":
            # Found here, not in the child: enter() runs after a fork.
            self.stand_ins = self._stand_ins()
            for folder in self.stand_ins.values():
                os.makedirs(folder, 0o700, exist_ok=True)
            return
        own, hidden = "/run/user/%d" % self.uid, HIDDEN % self.uid
        wanted = getattr(self.owner, "run_user", True)
        if wanted and not os.path.lexists(own) and os.path.lexists(hidden):
            os.rename(hidden, own)
        elif not wanted and os.path.lexists(own):
            os.rename(own, hidden)
        self.give()
        self._check_reachable()

    def give(self):
        """Gives what the test made in the sandbox as root to the sandbox's
        user, as if that user had made it; what belongs to someone else, or
        was kept with keep_owner(), stays."""
        if not self.is_other_user():
            return
        me = os.geteuid()

        def give_one(path):
            if path in self.keep:
                return
            try:
                if os.lstat(path).st_uid == me:
                    os.lchown(path, self.uid, self.gid)
            except FileNotFoundError:
                pass
        give_one(self.owner.root)
        for base, dirs, files in os.walk(self.owner.root):
            for name in dirs + files:
                give_one(os.path.join(base, name))
        own = "/run/user/%d" % self.uid
        if os.path.isdir(own) and not os.path.islink(own):
            for name in os.listdir(own):
                give_one(os.path.join(own, name))

    def _check_reachable(self):
        parent = os.path.dirname(self.owner.root)
        while parent != "/":
            if not os.stat(parent).st_mode & 0o001:
                raise AssertionError(
                    "the sandbox's user cannot reach %s: %s is closed to others (set TMPDIR "
                    "to a folder under /tmp)" % (self.owner.root, parent))
            parent = os.path.dirname(parent)

    def account_env(self):
        """Environment that gives the sandbox's user an entry in the password
        database, for the programs that insist on one (dbus-daemon): with
        "uid" the user id has none, so an NSS module preloaded with a passwd
        file of the sandbox's (Debian's libnss-wrapper) gives it one, its
        home the sandbox's. {} where the user has an entry already."""
        if self.mode != "uid":
            return {}
        return self._passwd_env(self.owner.home)

    def start_options(self):
        """Environment the sandbox's copies of the program get on top of
        their own: with the sandbox's `private_home`, its pwhome/ (the user's,
        mode 0755) is the home of their user in the password database, so
        that what the program makes in the home it finds there (not $HOME)
        stays in the sandbox."""
        if not getattr(self.owner, "private_home", False):
            return {}
        home = os.path.join(self.owner.root, "pwhome")
        os.makedirs(home, exist_ok=True)
        os.chmod(home, 0o755)
        if self.is_other_user():
            os.chown(home, self.uid, self.gid)
        return self._passwd_env(home)

    def _passwd_env(self, home):
        """LD_PRELOAD and the files of libnss-wrapper: the machine's password
        and group databases with the sandbox's user (added where it has no
        entry) at home in `home`.

        The files are written once and never again in place: libnss-wrapper
        reads a file anew in every process that uses it whenever its time
        changes, and one rewritten while a process looks (the session's
        tools ask for this environment many times a second, while the buses
        and the AT-SPI processes start) has no entry for a moment. A
        dbus-daemon that starts in that moment says "Could not get password
        database information for UID of current process"; the session's
        then ends ("Failed to start message bus"), the AT-SPI bus's refuses
        every connection until it finds the user again (a program's
        registration: "Did not receive a reply"). So each file is written
        whole beside its name and renamed over it, and only when its text
        changes."""
        library = nss_wrapper()
        if library is None:
            raise Unavailable("the sandbox's user needs an entry of its own in the password "
                              "database, and libnss-wrapper, which gives it one, is not "
                              "installed")
        folder = os.path.join(self.owner.root, "nss")
        os.makedirs(folder, exist_ok=True)
        os.chmod(folder, 0o755)
        tag = "%s-%d" % (os.path.basename(home), len(home))
        passwd = os.path.join(folder, "passwd-" + tag)
        group = os.path.join(folder, "group")
        lines, found = [], False
        with open("/etc/passwd") as source:
            for line in source:
                fields = line.rstrip("\n").split(":")
                if len(fields) >= 7 and fields[2] == str(self.uid):
                    fields[5], found = home, True
                lines.append(":".join(fields) + "\n")
        if not found:
            lines.append("tavolin-e2e:x:%d:%d:Tavolin test sandbox:%s:/bin/sh\n" % (
                self.uid, self.gid, home))
        with open("/etc/group") as source:
            groups = source.read()
        if not any(line.split(":")[2:3] == [str(self.gid)] for line in groups.splitlines()):
            groups += "tavolin-e2e:x:%d:\n" % self.gid
        _write_once(passwd, "".join(lines))
        _write_once(group, groups)
        return {"LD_PRELOAD": library, "NSS_WRAPPER_PASSWD": passwd,
                "NSS_WRAPPER_GROUP": group}

    # In the child, before exec -----------------------------------------

    def enter(self):
        """Puts the calling process (a child before exec) into the sandbox."""
        # A journal of the sandbox's own (journal.py) is joined first, while
        # the child may still enter its namespace.
        journal = getattr(self.owner, "journal", None)
        if journal is not None:
            journal.join()
        if self.mode == "uid":
            _become(self.uid, self.gid)
            if not (getattr(self.owner, "private_tmp", False) and self._tmp_bound()):
                return
            # In the user's namespace root's folders are nobody's, which a
            # program refuses as the parent of its own: /run/user becomes a
            # tmpfs of the user's, with the machine's /run/user/UID in it.
            own = "/run/user/%d" % self.uid
            _enter_namespace(self.uid, self.gid, keep=own if os.path.isdir(own) else None)
        else:
            _enter_namespace(self.uid, self.gid)
            if getattr(self.owner, "run_user", True):
                own = "/run/user/%d" % self.uid
                os.mkdir(own, 0o700)
                mount(self.owner.run, own, flags=MS_BIND)
            for machine, stand_in in self.stand_ins.items():
                if os.path.isdir(machine) and not os.path.islink(machine):
                    mount(stand_in, machine, flags=MS_BIND)
        if getattr(self.owner, "private_tmp", False):
            _bind_over(os.path.join(self.owner.root, "systmp"), "/tmp", self.owner.root)
            _bind_over(os.path.join(self.owner.root, "sysvartmp"), "/var/tmp", self.owner.root)

    def _stand_ins(self):
        """With "namespace": the instance folders of the machine's that the
        copies would find (the test user's /tmp/tavolin-UID and
        /var/tmp/tavolin-UID, where /tmp and /var/tmp are the machine's, and
        .tavolin-UID in the user's home, where the password database's is
        the machine's), each with an empty folder of the sandbox's that
        stands in its place: there the user's own copy, or another clone's
        test, may listen, and a start asks every instance folder it may use."""
        if self.mode != "namespace":
            return {}
        try:
            import pwd
            home = pwd.getpwuid(self.uid).pw_dir
        except KeyError:
            home = None
        _run, tmp, vartmp, *in_home = instance_folder_candidates(self.uid, home)
        folders = {}
        if not getattr(self.owner, "private_tmp", False):
            folders[tmp] = "tmp"
            folders[vartmp] = "vartmp"
        if in_home and not getattr(self.owner, "private_home", False):
            folders[in_home[0]] = "home"
        base = os.path.join(self.owner.root, "stand-in")
        return {machine: os.path.join(base, name) for machine, name in folders.items()}

    def preexec(self, then=None):
        """A preexec_fn for subprocess.Popen: the child enters the sandbox
        (then calls `then`). Prepares the system first."""
        self.prepare()

        def run():
            self.enter()
            if then is not None:
                then()
        return run

    # Whether a process is inside ---------------------------------------

    def inside(self, pid):
        """Whether a live process runs in the sandbox: as its user, or in a
        namespace of its own (not the test's)."""
        try:
            if self.mode == "uid":
                return _real_uid(pid) == self.uid
            return os.readlink("/proc/%d/ns/mnt" % pid) != os.readlink("/proc/self/ns/mnt")
        except OSError:
            return True  # gone

    # At the end --------------------------------------------------------

    def remove(self):
        """Ends every process of the sandbox's user and removes what it left
        on the machine ("uid" only; a namespace leaves nothing)."""
        if self.mode != "uid":
            return
        for _ in range(50):
            left = _processes_of(self.uid)
            if not left:
                break
            for pid in left:
                try:
                    os.kill(pid, signal.SIGKILL)
                except OSError:
                    pass
            time.sleep(0.05)
        for path in instance_folder_candidates(self.uid) + [HIDDEN % self.uid]:
            _remove(path)
        for folder in ("/tmp", "/var/tmp", "/dev/shm", "/tmp/.X11-unix", "/tmp/.ICE-unix"):
            try:
                names = os.listdir(folder)
            except OSError:
                continue
            for name in names:
                path = os.path.join(folder, name)
                if path == self.owner.root:
                    continue
                try:
                    if os.lstat(path).st_uid == self.uid:
                        _remove(path)
                except OSError:
                    pass


def _write_once(path, text):
    """Gives `path` the text `text` (mode 0644) where it has another: written
    whole beside it and renamed over it, so that a reader finds the old text
    or the new one, never a part. A file with that text already stays
    untouched."""
    try:
        with open(path) as current:
            if current.read() == text:
                return
    except FileNotFoundError:
        pass
    fd, fresh = tempfile.mkstemp(prefix=os.path.basename(path) + ".", dir=os.path.dirname(path))
    with os.fdopen(fd, "w") as out:
        out.write(text)
    os.chmod(fresh, 0o644)
    os.replace(fresh, path)


def nss_wrapper():
    """Debian's libnss-wrapper, or None."""
    import glob
    found = sorted(glob.glob("/usr/lib/*/libnss_wrapper.so")) + \
        sorted(glob.glob("/usr/lib/libnss_wrapper.so"))
    return found[0] if found else None


def _real_uid(pid):
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith("Uid:"):
                return int(line.split()[1])
    return -1


def _bind_over(source, target, keep):
    """Binds source over target; `keep`, a path below target that must stay
    where it is (the sandbox), is bound back into place."""
    rel = os.path.relpath(keep, target)
    if rel.startswith(".."):
        mount(source, target, flags=MS_BIND | MS_REC)
        return
    held = os.open(keep, os.O_PATH | os.O_DIRECTORY)
    try:
        mount(source, target, flags=MS_BIND | MS_REC)
        inside = os.path.join(target, rel)
        os.makedirs(inside, exist_ok=True)
        mount("/proc/self/fd/%d" % held, inside, flags=MS_BIND | MS_REC)
    finally:
        os.close(held)
