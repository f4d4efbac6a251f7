# Connects to the Unix socket named first on its command line, over and over,
# for the seconds named second; prints how many connections it made.
import socket, sys, time
end = time.monotonic() + float(sys.argv[2])
count = 0
while time.monotonic() < end:
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.setblocking(False)
    try:
        s.connect(sys.argv[1])
        count += 1
    except OSError:
        pass
    s.close()
print(count)
