#!@PYTHON@ -S
# Appends one JSON line: arguments, current directory, the inherited marker,
# the standard input, every descriptor beyond 0, 1 and 2, its process id and
# its session.
import json, os, sys
me = os.path.realpath(__file__)
fds = {}
for name in os.listdir("/proc/self/fd"):
    try:
        target = os.readlink("/proc/self/fd/" + name)
    except OSError:
        continue
    # libfaketime, preloaded into this program too, holds a descriptor of its own.
    if int(name) > 2 and target != me and not target.startswith("/dev/shm/faketime"):
        fds[name] = target
record = {"argv": sys.argv[1:], "cwd": os.getcwd(), "mark": os.environ.get("TAVOLIN_E2E_MARK"),
          "stdin": os.readlink("/proc/self/fd/0"), "fds": fds, "pid": os.getpid(),
          "sid": os.getsid(0)}
with open(@RECORD@, "a") as out:
    out.write(json.dumps(record) + "\n")
