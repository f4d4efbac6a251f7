# Tries to open the file named on its command line for writing and for
# reading, then to remove it, and prints what it could do
# ("write:no read:no unlink:no").
import os, sys
path = sys.argv[1]
results = []
for what, flags in (("write", os.O_WRONLY), ("read", os.O_RDONLY)):
    try:
        os.close(os.open(path, flags))
        results.append(what + ":yes")
    except OSError as e:
        results.append(what + ":no")
try:
    os.unlink(path)
    results.append("unlink:yes")
except OSError:
    results.append("unlink:no")
print(" ".join(results))
