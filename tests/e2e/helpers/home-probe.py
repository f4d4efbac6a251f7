#!@PYTHON@ -S
# Appends its user's home, as the password database gives it, as one line.
import os, pwd
with open(@RECORD@, "a") as out:
    out.write(pwd.getpwuid(os.getuid()).pw_dir + "\n")
