// A tiny fixture builder: a 44-byte header made from named fields, written
// here byte by byte so that tests do not lean on the library's own encoder.
#pragma once

#include <cstdint>
#include <string>

struct HeaderFields {
    std::string riff_tag = "RIFF";
    uint32_t riff_size = 36;
    std::string wave_tag = "WAVE";
    std::string fmt_tag = "fmt ";
    uint32_t fmt_size = 16;
    uint16_t format_tag = 1;
    uint16_t channels = 2;
    uint32_t sample_rate = 44100;
    uint32_t byte_rate = 176400;
    uint16_t block_align = 4;
    uint16_t bits_per_sample = 16;
    std::string data_tag = "data";
    uint32_t data_size = 0;
};

// A consistent header for data_size bytes of sample data.
HeaderFields consistent_header(uint32_t sample_rate, uint16_t bits, uint16_t channels, uint32_t data_size);

// h with the layout an encoder writes for a width that is not a whole number
// of bytes: block_align rounds each sample up to whole bytes, where the
// programs count whole bytes only.
HeaderFields encoder_header(HeaderFields h, uint16_t channels, uint16_t bits);

// The 44 bytes of the header, little-endian.
std::string header_bytes(const HeaderFields& h);

// Reads the fields back from the first 44 bytes of a file's contents.
HeaderFields parse_header_bytes(const std::string& bytes);

// Deterministic, position-dependent sample bytes, so that a copy from the
// wrong offset shows.
std::string sample_bytes(std::size_t count, uint32_t seed = 1);

// Bytes without a pattern, the same for a seed on every run, so that a row
// that fails on junk fails again on the same junk.
std::string noise(std::size_t count, uint32_t seed);

// A whole file: the header followed by count sample bytes.
std::string wav_file(const HeaderFields& h, std::size_t count, uint32_t seed = 1);

void write_file(const std::string& path, const std::string& bytes);
std::string read_file(const std::string& path);
bool file_exists(const std::string& path);

// A short hash of a file's bytes, for "the source is unchanged" checks.
uint64_t file_hash(const std::string& path);
