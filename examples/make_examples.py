#!/usr/bin/env python3
"""Writes the example WAV files of this folder: short tones of our own making."""
import math
import struct


def header(rate, bits, channels, data_size, byte_rate=None, riff_size=None):
    align = bits // 8 * channels
    if byte_rate is None:
        byte_rate = rate * align
    if riff_size is None:
        riff_size = data_size + 36
    return (b"RIFF" + struct.pack("<I", riff_size) + b"WAVEfmt " +
            struct.pack("<IHHIIHH", 16, 1, channels, rate, byte_rate, align, bits) +
            b"data" + struct.pack("<I", data_size))


def tone16(rate, channels, frames, freq):
    out = bytearray()
    for i in range(frames):
        v = int(12000 * math.sin(2 * math.pi * freq * i / rate))
        out += struct.pack("<h", v) * channels
    return bytes(out)


def tone8(rate, frames, freq):
    return bytes(128 + int(90 * math.sin(2 * math.pi * freq * i / rate)) for i in range(frames))


stereo = tone16(44100, 2, 1000, 440)            # 4000 bytes
mono = tone8(22050, 3000, 330)                  # 3000 bytes
with open("STEREO.WAV", "wb") as f:
    f.write(header(44100, 16, 2, len(stereo)) + stereo)
with open("MONO8.WAV", "wb") as f:
    f.write(header(22050, 8, 1, len(mono)) + mono)
# Long enough to list as more than 0 seconds: 8000 Hz 8-bit mono, 2.5 s.
voice = tone8(8000, 20000, 220)
with open("VOICE.WAV", "wb") as f:
    f.write(header(8000, 8, 1, len(voice)) + voice)
# A header that disagrees with its file: byte_rate and both sizes are wrong.
broken = tone16(44100, 2, 500, 660)
with open("BROKEN.WAV", "wb") as f:
    f.write(header(44100, 16, 2, len(broken) + 400, byte_rate=88200, riff_size=99) + broken)
