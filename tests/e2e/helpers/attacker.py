# Run as nobody: holds every lock it can get on the folders and files named
# on its command line (":" between them; none: ""), plants what it is told
# to, says "ready" and waits until its standard input closes.
import fcntl, os, socket, sys
held = []
for path in sys.argv[1].split(":"):
    try:
        fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK)
    except OSError:
        continue
    fcntl.flock(fd, fcntl.LOCK_EX)
    if not os.path.isdir(path):
        fcntl.lockf(fd, fcntl.LOCK_SH | fcntl.LOCK_NB)  # a read lock: all a reader gets
    held.append(fd)
for plant in sys.argv[2:]:
    kind, path = plant.split("=", 1)
    if kind == "folder":
        os.mkdir(path, 0o700)
    elif kind == "open folder":
        os.mkdir(path)
        os.chmod(path, 0o777)
        os.mkfifo(os.path.join(path, "tavolin.lock"), 0o666)
        listening = socket.socket(socket.AF_UNIX)
        listening.bind(os.path.join(path, "tavolin.socket"))
        os.chmod(os.path.join(path, "tavolin.socket"), 0o777)
        listening.listen(8)
        held.append(listening)
    elif kind == "link":
        os.symlink(os.path.dirname(path), path)
    elif kind == "link to":  # PATH>TARGET
        path, target = path.split(">", 1)
        os.symlink(target, path)
    elif kind == "file":
        open(path, "w").close()
        os.chmod(path, 0o666)
    elif kind == "fifo":
        os.mkfifo(path, 0o666)
print("ready", flush=True)
sys.stdin.read()
