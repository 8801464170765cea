#!/usr/bin/env python3
"""Writes the compiled form of a readable texts file.

    shift_jis_texts.py READABLE.cpp GENERATED.cpp

A texts file holds each console text once, readable, as
WAVE_TEXT("このファイルは正常です."). The generated file is the same file,
line for line, with every WAVE_TEXT("...") turned into
::wave::ProgramText{"<Shift_JIS bytes>", u8"..."}: the Shift_JIS form
(code page 932) spelled as octal escapes, so that no compiler has to know
that code page, and the UTF-8 form as written. A #line directive points the
compiler's messages and the debugger at the readable file.

A character that code page 932 cannot hold, or a WAVE_TEXT that is not one
plain literal, stops the build.
"""

import os
import re
import sys

# One ordinary string literal inside WAVE_TEXT( ), on one line.
TEXT = re.compile(r'WAVE_TEXT\(\s*"((?:[^"\\\n]|\\.)*)"\s*\)')


def shift_jis_literal(body, where):
    out = []
    for char in body:
        if ord(char) < 0x80:
            # ASCII stands as written, escapes included.
            out.append(char)
            continue
        try:
            encoded = char.encode('cp932')
        except UnicodeEncodeError:
            sys.exit(f'{where}: {char!r} (U+{ord(char):04X}) has no Shift_JIS form')
        # Three octal digits always end the escape, whatever follows.
        out.extend(f'\\{byte:03o}' for byte in encoded)
    return ''.join(out)


def main():
    if len(sys.argv) != 3:
        sys.exit('usage: shift_jis_texts.py READABLE.cpp GENERATED.cpp')
    readable, generated = sys.argv[1], sys.argv[2]
    with open(readable, encoding='utf-8', newline='') as f:
        lines = f.read().split('\n')

    out = ['#line 1 "' + readable.replace('\\', '/') + '"']
    for number, line in enumerate(lines, 1):
        where = f'{readable}:{number}'

        def replace(match):
            body = match.group(1)
            return f'::wave::ProgramText{{"{shift_jis_literal(body, where)}", u8"{body}"}}'

        line = TEXT.sub(replace, line)
        code = line.split('//', 1)[0]
        if 'WAVE_TEXT' in code:
            sys.exit(f'{where}: WAVE_TEXT takes one plain string literal on one line')
        out.append(line)

    os.makedirs(os.path.dirname(generated) or '.', exist_ok=True)
    with open(generated, 'w', encoding='utf-8', newline='') as f:
        f.write('\n'.join(out))


main()
