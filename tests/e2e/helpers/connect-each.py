# Connects to each Unix socket named on its command line and sends a byte:
# prints "connected PATH", "denied" or "error PATH REASON" for each.
import socket, sys
for path in sys.argv[1:]:
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    try:
        s.connect(path)
        s.sendall(b"x")
        print("connected", path)
    except PermissionError:
        print("denied")
    except OSError as error:
        print("error", path, error)
    finally:
        s.close()
