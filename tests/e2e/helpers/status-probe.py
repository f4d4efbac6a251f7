# Connects to the Unix socket named on its command line, asks for the status
# and prints what came back before the other end closed the connection:
# "answer" and the bytes as Python writes them, "refused" and the errno, or
# "kept open" when the other end neither answers nor closes within 30 s.
import socket, sys
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
try:
    s.connect(sys.argv[1])
except OSError as e:
    print("refused", e.errno)
    sys.exit(0)
got = b""
try:
    s.sendall(b"status\n")
    s.settimeout(30)
    while True:
        chunk = s.recv(65536)
        if not chunk:
            break
        got += chunk
except socket.timeout:
    print("kept open")
    sys.exit(0)
except (ConnectionResetError, BrokenPipeError):
    pass
print("answer", repr(got))
