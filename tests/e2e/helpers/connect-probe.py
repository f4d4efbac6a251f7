# Connects to the Unix socket named on its command line and asks for the one
# request: prints "connected", or "refused" and the errno.
import socket, sys
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
try:
    s.connect(sys.argv[1])
except OSError as e:
    print("refused", e.errno)
else:
    s.sendall(b"activate\n")
    print("connected")
