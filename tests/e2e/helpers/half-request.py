# Sends half a request to the Unix socket named on its command line and waits
# a moment: prints whether the other end closed at once or kept it open.
import socket, sys
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
s.connect(sys.argv[1])
try:
    s.sendall(b"activat")
    s.settimeout(1.5)
    print("closed at once" if s.recv(1) == b"" else "answered")
except socket.timeout:
    print("kept open")
except (ConnectionResetError, BrokenPipeError):
    print("closed at once")
