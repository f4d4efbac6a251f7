# Waits for a line on stdin, then sends half a request to the Unix socket
# named on its command line and waits for the other end: prints "ready"
# once it is waiting for the line, then whether the other end closed the
# connection or answered (or neither within 60 s: "kept open").
import socket, sys
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
print("ready", flush=True)
sys.stdin.readline()
s.connect(sys.argv[1])
try:
    s.sendall(b"activat")
    s.settimeout(60)
    print("closed" if s.recv(1) == b"" else "answered")
except socket.timeout:
    print("kept open")
except (ConnectionResetError, BrokenPipeError):
    print("closed")
