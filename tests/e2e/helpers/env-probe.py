#!@PYTHON@ -S
# Appends the whole environment as one JSON line.
import json, os
with open(@RECORD@, "a") as out:
    out.write(json.dumps(dict(os.environ)) + "\n")
