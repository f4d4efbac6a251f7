# Holds as many connections to the Unix socket named first on its command
# line as its second names, sending nothing (a full backlog is waited out,
# 10 s at most); prints "ready N" with the number made, and keeps them
# until its standard input ends.
import socket, sys, time
held = []
end = time.monotonic() + 10
while len(held) < int(sys.argv[2]) and time.monotonic() < end:
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.setblocking(False)
    try:
        s.connect(sys.argv[1])
        held.append(s)
    except BlockingIOError:
        s.close()
        time.sleep(0.001)
print("ready %d" % len(held), flush=True)
sys.stdin.read()
