"""Checks an installed manual page against its source, as its readers meet it:

- rendered for a UTF-8 terminal (Linux and Windows text) it is byte for byte
  what its source renders to, with no groff warning;
- rendered for ASCII and Latin-1 it holds the reading of each of its runs of
  Japanese, with the blanks around it that the messages need, drops nothing
  (no warning) and, for ASCII, holds no byte beyond ASCII;
- through man(1), where it is installed: under the C locale the readings and
  ASCII only, under C.UTF-8 the Japanese.

    python3 romaji_check.py SOURCE.1 INSTALLED.1 romaji.tsv

Where groff is not installed it says so, and the test counts as skipped.
"""
import os
import re
import shutil
import subprocess
import sys

source, installed, table = sys.argv[1:4]
page = os.path.basename(source)
faults = []

if not shutil.which("groff"):
    print(f"groff is not installed: {installed} not rendered (apt-get install groff-base)")
    sys.exit(0)

# The messages as a user reads them under the C locale, around each reading
# what stands beside it in the message: the blanks that part a reading from
# a number, a name or a quote, and none where a sign joins it.
MESSAGES = {
    "fmtmend.1": [
        '"Kono fairu wa seijou desu."',
        '"Koushin shimasu ka? (y/else): "',
        '"Shuuhasuu wa? (genzai 44100Hz) : "',
        '"8bit ni henkou shimasu ka? (genzai 16bit) : (Y/else)"',
        '"Monoraru deeta ni henkou shimasu ka? (genzai sutereo) : (Y/else)"',
        "Kopii chuu 45% 1234/2740 MiB 35.2 MiB/byou nokori 0:42",
        "WAVE fairu hedda chekkaa",
        "Usage: FMTMEND (taishou WAVE fairu)",
        '"X.WA_: kopii ga kanryou shimasen deshita (No space left on device)"',
        '"X.WAV: 44 baito no hyoujun keishiki de wa arimasen (36 baitome ga "data" denaku "LIST" desu)"',
    ],
    "slicepcm.1": [
        "Usage: SLICEPCM (Option) (taishou fairu) (shutsuryoku fairu mei) (henshuu jikan (ms))",
        "/B ... matsubi kiriotoshi (Def)",
        '"Naibu eraa!! sakusha made kinkyuu houkoku o!!"',
        '"in.wav: 44 baito no hyoujun keishiki de wa arimasen ("fmt " chanku ga 16 baito denaku 40 baito desu)"',
        '"WAVE foomatto de wa arimasen."',
    ],
    "playspan.1": [
        "BIRD.WAV : 0 fun 30 byou 22050Hz 8bit Monoral",
        "2 fairu",
        "soujikan 4 fun 35 byou",
        "/CD ... 44.1KHz/16bit/Stereo deeta nomi hyouji",
    ],
}

readings = {}
with open(table, encoding="utf-8") as f:
    for line in f:
        line = line.rstrip("\n")
        if line and not line.startswith("#"):
            japanese, reading = line.split("\t")
            readings[japanese] = reading.strip("_")
with open(source, encoding="utf-8") as f:
    runs = {run for line in f if not line.startswith('.\\"')
            for run in re.findall(r"[^\x00-\xff]+", line)}


def groff(path, *options):
    done = subprocess.run(["groff", "-k", "-man", "-ww", *options, path],
                          capture_output=True, env=dict(os.environ, LC_ALL="C"))
    if done.returncode != 0:
        faults.append(f"groff {' '.join(options)} on {path} exited {done.returncode}")
    return done.stdout, done.stderr.decode(errors="replace")


def words(text, encoding="latin-1"):
    # The text as words: no overstriking, lines joined, blanks of any run
    # (the justification's) as one.
    text = re.sub(r".\x08", "", text.decode(encoding, errors="replace"))
    return " ".join(text.split())


for windows in ("-rW0", "-rW1"):
    ours, warnings = groff(installed, "-Tutf8", windows)
    theirs, _ = groff(source, "-Tutf8", windows)
    if warnings:
        faults.append(f"-Tutf8 {windows}: {warnings}")
    if ours != theirs:
        faults.append(f"-Tutf8 {windows}: does not render as {source} does")

for device in ("ascii", "latin1"):
    text = ""
    for windows in ("-rW0", "-rW1"):
        # Without hyphenation, so that each reading stands whole.
        rendered, warnings = groff(installed, f"-T{device}", windows, "-rHY=0")
        # The Windows text is only ever rendered in UTF-8, for the zip: its
        # superscripts and the like have no ASCII form and are let be.
        if warnings and (windows == "-rW0" or device == "latin1"):
            faults.append(f"-T{device} {windows} drops characters:\n{warnings}")
        if device == "ascii" and re.search(rb"[\x80-\xff]", rendered):
            faults.append(f"-Tascii {windows}: bytes beyond ASCII")
        text += words(rendered) + "\n"
    for run in sorted(runs):
        if readings[run] not in text:
            faults.append(f"-T{device}: no reading of {run} ({readings[run]})")
    for message in MESSAGES[page]:
        if message not in text:
            faults.append(f"-T{device}: no {message}")

# man(1) itself, as a user runs it: under LANG=C man-db renders for ASCII.
if shutil.which("man"):
    for locale, wanted in (("C", MESSAGES[page][0]), ("C.UTF-8", "エラーが発生しました")):
        done = subprocess.run(["man", "-l", installed], capture_output=True,
                              env=dict(os.environ, LC_ALL=locale, LANG=locale,
                                       MANPAGER="cat", PAGER="cat", MANWIDTH="80"))
        if done.returncode != 0:
            faults.append(f"man -l under {locale} exited {done.returncode}: {done.stderr!r}")
        if locale == "C" and re.search(rb"[\x80-\xff]", done.stdout):
            faults.append("man -l under C: bytes beyond ASCII")
        if wanted not in words(done.stdout, "utf-8"):
            faults.append(f"man -l under {locale}: no {wanted}")
else:
    print("man is not installed: the page not read through man")

if faults:
    sys.exit(f"{installed}:\n" + "\n".join(faults))
print(f"{installed}: Japanese on a UTF-8 terminal as its source, readings for ASCII")
