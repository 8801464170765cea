"""Writes a manual page in Shift_JIS (code page 932), for the pages installed
under a Shift_JIS locale's folder: the same page, its coding line saying so,
so that preconv and man-db read it as what it is. The line names CP932, not
Shift_JIS: iconv's Shift_JIS reads 5Ch as the yen sign, which would undo
every escape of the page.

    python3 shift_jis_page.py PAGE.1 OUT.1
"""
import sys

source, target = sys.argv[1], sys.argv[2]
with open(source, encoding="utf-8") as f:
    text = f.read()
first, rest = text.split("\n", 1)
if "coding:" not in first:
    sys.exit(f"{source}: its first line names no coding")

def shift_jis(c):
    # A character code page 932 has no form for (the page speaks of such
    # characters) becomes groff's own name for it, which renders the same.
    try:
        return c.encode("cp932")
    except UnicodeEncodeError:
        return f"\\[u{ord(c):04X}]".encode("ascii")


data = b"".join(shift_jis(c) for c in ".\\\" -*- coding: CP932 -*-\n" + rest)
with open(target, "wb") as f:
    f.write(data)
