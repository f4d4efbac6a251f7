"""The system folders of the one-copy rule, private to each sandbox.

Tavolin finds its instance folder from the real user id alone
(/run/user/UID, else /tmp/tavolin-UID, else /var/tmp/tavolin-UID), never from
its environment. Tests that run side by side as one user, and a copy the
user runs on the desktop, would all meet there. So every copy a sandbox
starts runs in a mount namespace of its own, in which:

  /run/user       is a fresh tmpfs;
  /run/user/UID   is the sandbox's run/ folder (its XDG_RUNTIME_DIR), as on
                  a desktop where the two agree; unless the sandbox's
                  `run_user` is False, and then it does not exist;
  /tmp, /var/tmp  are the host's; or, with the sandbox's `private_tmp`, its
                  own folders systmp/ and sysvartmp/ (mode 1777, like the
                  real ones), so that a test sees which folder the program
                  makes and can plant folders there. The sandbox itself stays
                  at its path.
  /etc/passwd     is the host's; or, with the sandbox's `private_home`, a
                  copy in which the account the program runs as has the
                  sandbox's pwhome/ (the user's, mode 0755) as its home, so
                  that what the program makes in the home it finds in the
                  password database (not $HOME) stays in the sandbox.

All starts of one sandbox see the same folders, so they meet as two starts on
one machine do. As root the namespace is a plain mount namespace (the program
may then switch to another account); as another user it is a user namespace
that maps the user to itself, so the program sees its own user id.
"""

import ctypes
import os

CLONE_NEWNS = 0x00020000
CLONE_NEWUSER = 0x10000000
MS_BIND = 0x1000
MS_REC = 0x4000
MS_PRIVATE = 0x40000

_libc = ctypes.CDLL(None, use_errno=True)
_libc.mount.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_char_p, ctypes.c_ulong,
                        ctypes.c_char_p]
_libc.unshare.argtypes = [ctypes.c_int]


def _check(result, what):
    if result != 0:
        error = ctypes.get_errno()
        raise OSError(error, "%s: %s" % (what, os.strerror(error)))


def _mount(source, target, fstype=None, flags=0, data=None):
    _check(_libc.mount(source.encode() if source else None, target.encode(),
                       fstype.encode() if fstype else None, flags,
                       data.encode() if data else None), "mount %s" % target)


def _write(path, text):
    with open(path, "w") as out:
        out.write(text)


def prepare(sandbox):
    """Makes the sandbox's own /tmp and /var/tmp when it asks for them."""
    if getattr(sandbox, "private_tmp", False):
        for name in ("systmp", "sysvartmp"):
            folder = os.path.join(sandbox.root, name)
            os.makedirs(folder, exist_ok=True)
            os.chmod(folder, 0o1777)


def _private_home(sandbox, uid):
    """The sandbox's pwhome/ as the home of `uid` in a copy of /etc/passwd
    bound over the real one."""
    home = os.path.join(sandbox.root, "pwhome")
    os.makedirs(home, exist_ok=True)
    os.chmod(home, 0o755)
    if os.geteuid() == 0:
        os.chown(home, uid, -1)
    lines = []
    with open("/etc/passwd") as source:
        for line in source:
            fields = line.rstrip("\n").split(":")
            if len(fields) >= 7 and fields[2] == str(uid):
                fields[5] = home
            lines.append(":".join(fields) + "\n")
    copy = os.path.join(sandbox.root, "passwd-%d" % uid)
    _write(copy, "".join(lines))
    os.chmod(copy, 0o644)
    _mount(copy, "/etc/passwd", flags=MS_BIND)


def _bind_over(source, target, keep):
    """Binds source over target; `keep`, a path below target that must stay
    where it is (the sandbox), is bound back into place."""
    rel = os.path.relpath(keep, target)
    if rel.startswith(".."):
        _mount(source, target, flags=MS_BIND | MS_REC)
        return
    held = os.open(keep, os.O_PATH | os.O_DIRECTORY)
    try:
        _mount(source, target, flags=MS_BIND | MS_REC)
        inside = os.path.join(target, rel)
        os.makedirs(inside, exist_ok=True)
        _mount("/proc/self/fd/%d" % held, inside, flags=MS_BIND | MS_REC)
    finally:
        os.close(held)


def enter(sandbox, uid, account=None):
    """In a child process before exec: the sandbox's namespace. `uid` is the
    user the program runs as; `account` (uid, gid), when given, is switched
    to after the mounts (as root only)."""
    if os.geteuid() == 0:
        _check(_libc.unshare(CLONE_NEWNS), "unshare")
    else:
        uid_outside, gid_outside = os.geteuid(), os.getegid()
        _check(_libc.unshare(CLONE_NEWUSER | CLONE_NEWNS), "unshare")
        _write("/proc/self/setgroups", "deny")
        _write("/proc/self/uid_map", "%d %d 1\n" % (uid_outside, uid_outside))
        _write("/proc/self/gid_map", "%d %d 1\n" % (gid_outside, gid_outside))
    _mount(None, "/", flags=MS_REC | MS_PRIVATE)
    os.makedirs("/run/user", exist_ok=True)
    _mount("tmpfs", "/run/user", "tmpfs", 0, "mode=0755,size=1m")
    if getattr(sandbox, "run_user", True):
        own = "/run/user/%d" % uid
        os.mkdir(own, 0o700)
        _mount(sandbox.run, own, flags=MS_BIND)
    if getattr(sandbox, "private_tmp", False):
        _bind_over(os.path.join(sandbox.root, "systmp"), "/tmp", sandbox.root)
        _bind_over(os.path.join(sandbox.root, "sysvartmp"), "/var/tmp", sandbox.root)
    if getattr(sandbox, "private_home", False):
        _private_home(sandbox, uid)
    if account is not None:
        user, group = account
        os.setgroups([])
        os.setresgid(group, group, group)
        os.setresuid(user, user, user)


def preexec(sandbox, account=None, then=None):
    """A preexec_fn for subprocess.Popen that enters the sandbox's namespace
    (and then calls `then`, if given)."""
    prepare(sandbox)

    def run():
        enter(sandbox, account[0] if account else os.geteuid(), account)
        if then is not None:
            then()
    return run
