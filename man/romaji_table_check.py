"""The installed pages are made only from a table that reads every run of
Japanese of the pages and nothing else: a page edit that adds a message
without its reading, or drops the last use of one, stops the build with the
page's line, and no page is written.

    python3 romaji_table_check.py romaji_page.py
"""
import os
import subprocess
import sys
import tempfile

generator = os.path.abspath(sys.argv[1])
coding = '.\\" -*- coding: UTF-8 -*-\n'
table = "# readings\nエラーが発生しました\tEraa ga hassei shimashita\n"

# (what the case shows, the page, what the build must say or None)
CASES = [
    ("every run read", coding + ".TH T 1\n\"エラーが発生しました.\"\n", None),
    ("a comment's Japanese needs no reading",
     coding + '.\\" 注記\n"エラーが発生しました."\n', None),
    ("a run without a reading", coding + "\"エラーが発生しました.\"\n未知の文です\n",
     "page.1:3: 未知の文です has no reading"),
    ("a reading no page uses", coding + "No Japanese here.\n",
     "エラーが発生しました stands in no page"),
]

faults = []
for what, text, refusal in CASES:
    with tempfile.TemporaryDirectory() as work:
        with open(os.path.join(work, "romaji.tsv"), "w", encoding="utf-8") as f:
            f.write(table)
        with open(os.path.join(work, "page.1"), "w", encoding="utf-8") as f:
            f.write(text)
        out = os.path.join(work, "out")
        done = subprocess.run([sys.executable, generator, "romaji.tsv", out, "page.1"],
                              cwd=work, capture_output=True, text=True)
        written = os.path.exists(os.path.join(out, "page.1"))
        if refusal is None and (done.returncode != 0 or not written):
            faults.append(f"{what}: refused ({done.returncode}): {done.stderr}")
        if refusal is not None:
            if done.returncode == 0 or refusal not in done.stderr:
                faults.append(f"{what}: exit {done.returncode}, said {done.stderr!r}")
            if written:
                faults.append(f"{what}: a page was written all the same")

if faults:
    sys.exit("\n".join(faults))
print("the pages are made only from a table that reads all of them")
