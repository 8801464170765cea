"""Writes the manual pages as they are installed: each run of Japanese of a
page becomes a string that holds the Japanese on a device that can show it
and its reading from romaji.tsv on one that cannot (groff -Tascii, which man
uses under the C locale, -Tlatin1 and -Tcp1047). On every other device the
page renders exactly as its source does.

    python3 romaji_page.py romaji.tsv OUT_DIR PAGE.1...

A run of a page that the table lacks, or a reading that no page uses any
more, stops the build with the page's line, so that no message of a page can
lose its reading unnoticed. Nothing is written then.
"""
import os
import re
import sys

# A run: characters beyond Latin-1. The Latin-1 letters a page may hold
# (ÿ, ²) are shown by -Tlatin1 as they are and are not Japanese.
RUN = re.compile(r"[^\x00-\xff]+")
# Plain words and the signs the readings need; no backslash, no quote, so
# that a reading is never read as an escape or ends its string early.
READING = re.compile(r"[A-Za-z0-9 .,?!/:()'-]+")


def fail(message):
    sys.exit(f"romaji_page.py: {message}")


def read_table(path):
    readings = {}
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            fields = line.split("\t")
            if len(fields) != 2 or not RUN.fullmatch(fields[0]):
                fail(f"{path}:{number}: not a run of Japanese, a tab and its reading")
            japanese, reading = fields
            blank_before = reading.startswith("_")
            blank_after = reading.endswith("_")
            reading = reading.strip("_")
            if not READING.fullmatch(reading) or reading != reading.strip():
                fail(f"{path}:{number}: the reading of {japanese} is not plain ASCII words")
            if japanese in readings:
                fail(f"{path}:{number}: {japanese} has a reading already")
            readings[japanese] = (reading, blank_before, blank_after)
    return readings


def word_end(c):
    return c.isascii() and c.isalnum()


def replace_runs(line, names, readings):
    """The line with each run as its string; a blank string where the reading
    would otherwise touch the letter or sign beside it. At either end of the
    line no blank is added: the line's end is a word's end already."""
    out = []
    at = 0
    for m in RUN.finditer(line):
        run = m.group()
        reading, blank_before, blank_after = readings[run]
        before = line[m.start() - 1] if m.start() > 0 else ""
        after = line[m.end()] if m.end() < len(line) else ""
        out.append(line[at:m.start()])
        if before and (blank_before or (word_end(before) and word_end(reading[0]))):
            out.append(r"\*[ja-blank]")
        out.append(rf"\*[{names[run]}]")
        if after and (blank_after or ((word_end(after) or after == "(")
                                      and (word_end(reading[-1]) or reading[-1] == "?"))):
            out.append(r"\*[ja-blank]")
        at = m.end()
    out.append(line[at:])
    return "".join(out)


def main():
    if len(sys.argv) < 4:
        fail("usage: romaji_page.py romaji.tsv OUT_DIR PAGE.1...")
    table, out_dir, pages = sys.argv[1], sys.argv[2], sys.argv[3:]
    readings = read_table(table)
    missing = []
    used = set()
    sources = {}
    for page in pages:
        with open(page, encoding="utf-8") as f:
            lines = f.read().split("\n")
        if "coding:" not in lines[0]:
            fail(f"{page}: its first line names no coding")
        for number, line in enumerate(lines, 1):
            # A comment is never rendered: its Japanese needs no reading.
            if line.startswith('.\\"'):
                continue
            for run in RUN.findall(line):
                if run in readings:
                    used.add(run)
                else:
                    missing.append(f"{page}:{number}: {run} has no reading in {table}")
        sources[page] = lines
    unused = [run for run in readings if run not in used]
    if missing or unused:
        fail("\n".join(missing + [f"{table}: {run} stands in no page" for run in unused]))

    # The strings are named in the table's order, each page defining the
    # ones it uses.
    names = {run: f"ja-{number}" for number, run in enumerate(readings, 1)}
    os.makedirs(out_dir, exist_ok=True)
    for page, lines in sources.items():
        body = [line if line.startswith('.\\"') else replace_runs(line, names, readings)
                for line in lines[1:]]
        runs = [run for run in readings
                if any(f"\\*[{names[run]}]" in line for line in body)]
        head = [
            lines[0],
            '.\\" Each message in Japanese is a string: its reading on a device that',
            '.\\" has no form for Japanese (man under the C locale uses -Tascii), the',
            '.\\" Japanese itself on every other. ja-blank parts a reading from a word',
            '.\\" beside it where the Japanese needed no blank.',
            ".nr ja-romaji 0",
            ".if '\\*[.T]'ascii' .nr ja-romaji 1",
            ".if '\\*[.T]'latin1' .nr ja-romaji 1",
            ".if '\\*[.T]'cp1047' .nr ja-romaji 1",
            ".ie \\n[ja-romaji] \\{\\",
            '.ds ja-blank " ',
            *(f'.ds {names[run]} "{readings[run][0]}' for run in runs),
            ".\\}",
            ".el \\{\\",
            ".ds ja-blank",
            *(f'.ds {names[run]} "{run}' for run in runs),
            ".\\}",
        ]
        target = os.path.join(out_dir, os.path.basename(page))
        with open(target + ".new", "w", encoding="utf-8", newline="\n") as f:
            f.write("\n".join(head + body))
        os.replace(target + ".new", target)


main()
