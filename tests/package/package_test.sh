#!/bin/bash
# The packages as a user installs them: cpack makes the .tar.gz and the .deb
# from the build folder; the archive is unpacked into a temporary prefix and
# the .deb's files extracted into another, and the programs, their
# upper-case links, the manual pages and the completion are taken from
# there, not from the build.
#   package_test.sh BUILD_DIR
set -u
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAILED: $*"
    failures=$((failures + 1))
}

if ! cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log"
    exit 1
fi
archive=$(ls "$work"/out/wavesuite-*.tar.gz 2>/dev/null | head -n 1)
deb=$(ls "$work"/out/wavesuite_*.deb 2>/dev/null | head -n 1)
[[ -n $archive ]] || fail "no .tar.gz made"
[[ -n $deb ]] || fail "no .deb made"

# The archive holds one folder, the prefix; the .deb installs under /usr.
mkdir -p "$work/prefix"
tar -xzf "$archive" -C "$work/prefix" --strip-components=1 || fail "the archive does not unpack"
prefixes=("$work/prefix")
if command -v dpkg-deb >/dev/null && [[ -n $deb ]]; then
    dpkg-deb -x "$deb" "$work/root" || fail "the .deb does not extract"
    prefixes+=("$work/root/usr")
    dpkg-deb -f "$deb" Package | grep -qx wavesuite || fail "the .deb is not named wavesuite"
else
    echo "dpkg-deb is not installed: the .deb's files not looked at"
fi

# A one-second 44100 Hz 16-bit mono file, and what the lister says of it,
# written out here as readable text.
mkdir -p "$work/music"
python3 - "$work/music/ONE.WAV" <<'PY'
import struct, sys
n = 88200
fmt = struct.pack("<IHHIIHH", 16, 1, 1, 44100, 88200, 2, 16)
header = b"RIFF" + struct.pack("<I", 36 + n) + b"WAVE" + b"fmt " + fmt + b"data" + struct.pack("<I", n)
open(sys.argv[1], "wb").write(header + bytes(n))
PY
expected_listing=$(printf 'ONE.WAV       :  0 分  1 秒 44100Hz 16bit Monoral\r\n1 ファイル\r\n総時間  0 分  1 秒 \r\n' |
    iconv -f UTF-8 -t CP932 | od -An -tx1)
expected_verdict=$(printf 'このファイルは正常です.\r\n' | iconv -f UTF-8 -t CP932 | od -An -tx1)

for prefix in "${prefixes[@]}"; do
    for name in fmtmend slicepcm playspan FMTMEND SLICEPCM PLAYSPAN; do
        [[ -x $prefix/bin/$name ]] || fail "$prefix/bin/$name is missing"
        [[ -f $prefix/share/bash-completion/completions/$name ]] || fail "no completion for $name in $prefix"
    done
    for name in FMTMEND SLICEPCM PLAYSPAN; do
        [[ -L $prefix/bin/$name && $(readlink "$prefix/bin/$name") == "${name,,}" ]] ||
            fail "$prefix/bin/$name is not a link to ${name,,}"
    done
    for page in fmtmend slicepcm playspan; do
        [[ -f $prefix/share/man/man1/$page.1 ]] || fail "no page $page.1 in $prefix"
        [[ -f $prefix/share/man/ja_JP.SJIS/man1/$page.1 ]] || fail "no Shift_JIS page $page.1 in $prefix"
    done
    # The installed page is the one with the readings: under the C locale man
    # renders it for ASCII, and the messages are still there.
    if command -v groff >/dev/null; then
        groff -k -man -Tascii "$prefix/share/man/man1/fmtmend.1" 2>/dev/null | grep -q 'Kono fairu wa seijou desu' ||
            fail "$prefix/share/man/man1/fmtmend.1 gives no reading for ASCII"
    fi

    listing=$(cd "$work/music" && "$prefix/bin/PLAYSPAN" | od -An -tx1)
    [[ $listing == "$expected_listing" ]] || fail "PLAYSPAN from $prefix listed:$listing"
    verdict=$(cd "$work/music" && "$prefix/bin/fmtmend" ONE.WAV | od -An -tx1)
    [[ $verdict == "$expected_verdict" ]] || fail "fmtmend from $prefix said:$verdict"
    (cd "$work/music" && "$prefix/bin/SLICEPCM" /M ONE.WAV HALF.WAV 50) || fail "SLICEPCM from $prefix failed"
    [[ $(stat -c %s "$work/music/HALF.WAV") == $((44 + 44100)) ]] || fail "SLICEPCM from $prefix cut wrong"
    rm -f "$work/music/HALF.WAV"

    # The completion, loaded as bash-completion loads it, offers the
    # cutter's options and the WAV names in any case.
    touch "$work/music/lower.wav" "$work/music/notes.txt"
    offered=$(cd "$work/music" && bash -c '
        source "$1"
        COMP_WORDS=(SLICEPCM ""); COMP_CWORD=1; _wavesuite SLICEPCM "" SLICEPCM
        printf "%s\n" "${COMPREPLY[@]}" | sort | tr "\n" " "' _ "$prefix/share/bash-completion/completions/slicepcm" 2>/dev/null)
    [[ $offered == "/B /F /M /U ONE.WAV lower.wav " ]] || fail "the completion offered: $offered"
    rm -f "$work/music/lower.wav" "$work/music/notes.txt"
done

((failures == 0)) && echo "the packages install and run"
exit $((failures != 0))
