#!@PYTHON@ -S
# Sends the journal records of launched entries of the log @LOG@ as Tavolin
# sends them: sd_journal_sendv for the records, and for a run's output a
# stream of sd_journal_stream_fd made here, written by a child (the run's
# program, whose pid the end record names). Steps, one JSON list in argv[1]:
#   ["run", SLOT, [LINES], EXIT_CODE, EXIT_STATUS, RUNTIME_USEC]
#       a run of entry SLOT: its start, its output on a stream of its own,
#       then its end record
#   ["failed", SLOT, REASON]   a launch that failed
#   ["log", PATH]              the records after it name the log PATH
import ctypes, json, os, sys, time

journal = ctypes.CDLL("libsystemd.so.0", use_errno=True)


class Iovec(ctypes.Structure):
    _fields_ = [("base", ctypes.c_void_p), ("length", ctypes.c_size_t)]


def send(fields):
    items = [("%s=%s" % item).encode() for item in fields]
    buffers = [ctypes.create_string_buffer(item, len(item)) for item in items]
    vector = (Iovec * len(items))(*[Iovec(ctypes.cast(b, ctypes.c_void_p), len(i))
                                     for b, i in zip(buffers, items)])
    result = journal.sd_journal_sendv(vector, len(items))
    if result < 0:
        sys.exit("sd_journal_sendv: %s" % os.strerror(-result))


log = @LOG@
for step in json.loads(sys.argv[1]):
    if step[0] == "log":
        log = step[1]
        continue
    slot = step[1]
    common = [("TAVOLIN_LOG", log), ("TAVOLIN_ENTRY", slot), ("TAVOLIN_COMMAND", "job %d" % slot),
              ("SYSLOG_IDENTIFIER", "tavolin")]
    if step[0] == "failed":
        send(common + [("TAVOLIN_EVENT", "launch-failed"), ("TAVOLIN_REASON", step[2]),
                       ("PRIORITY", 3), ("MESSAGE", "entry %d (job %d) could not be started: %s"
                                         % (slot, slot, step[2]))])
        continue
    _, _, lines, code, status, runtime = step
    started = time.clock_gettime_ns(time.CLOCK_REALTIME) // 1000
    fd = journal.sd_journal_stream_fd(("tavolin-entry-%d" % slot).encode(), 6, 0)
    if fd < 0:
        sys.exit("sd_journal_stream_fd: %s" % os.strerror(-fd))
    # The run's program: a child that writes its lines to the stream, which
    # journald stamps with the child's pid.
    child = os.fork()
    if child == 0:
        for line in lines:
            os.write(fd, line.encode() + b"\n")
        os._exit(0)
    os.close(fd)
    os.waitpid(child, 0)
    send(common + [("TAVOLIN_EVENT", "end"), ("EXIT_CODE", code), ("EXIT_STATUS", status),
                   ("TAVOLIN_PID", child), ("TAVOLIN_STARTED_USEC", started),
                   ("TAVOLIN_RUNTIME_USEC", runtime),
                   ("PRIORITY", 6 if (code, status) == ("exited", "0") else 4),
                   ("MESSAGE", "entry %d (job %d) ended" % (slot, slot))])
print("sent")
