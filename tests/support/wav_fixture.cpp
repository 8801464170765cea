/*
 * Builds WAV headers and files from plain fields and reads them back. consistent_header and
 * encoder_header fill in the fields, header_bytes lays them out through the put functions, and
 * parse_header_bytes takes them from the same offsets through the get functions. The byte
 * generators depend only on their arguments, so a test can make the same contents again.
 */
#include "wav_fixture.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace {

void put16(std::string& out, uint16_t v)
{
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
}

void put32(std::string& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Pads a short tag with blanks and cuts a long one, so that an odd tag cannot shift the fields
// after it.
void put_tag(std::string& out, const std::string& tag)
{
    std::string t = tag;
    t.resize(4, ' ');
    out += t;
}

uint16_t get16(const std::string& s, std::size_t at)
{
    // Each byte goes through unsigned char: where char is signed, 0xFF would otherwise widen to -1
    // and set the high bits.
    return static_cast<uint16_t>(static_cast<unsigned char>(s[at]) | (static_cast<unsigned char>(s[at + 1]) << 8));
}

uint32_t get32(const std::string& s, std::size_t at)
{
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(s[at + static_cast<std::size_t>(i)]);
    return v;
}

} // namespace

// For 44100 Hz, 16 bits and 2 channels, block_align is 4 and byte_rate 176400. A width of 12 bits
// counts as one whole byte.
HeaderFields consistent_header(uint32_t sample_rate, uint16_t bits, uint16_t channels, uint32_t data_size)
{
    HeaderFields h;
    h.sample_rate = sample_rate;
    h.bits_per_sample = bits;
    h.channels = channels;
    h.block_align = static_cast<uint16_t>((bits / 8) * channels);
    h.byte_rate = sample_rate * channels * (bits / 8u);
    h.data_size = data_size;
    // The RIFF size leaves out its own tag and size field, 8 of the 44 header bytes, hence 36.
    h.riff_size = data_size + 36;
    return h;
}

// For 12 bits and one channel, (12 + 7) / 8 gives a block_align of 2, where consistent_header
// gives 1. The sample rate, sizes and tags stay as h has them.
HeaderFields encoder_header(HeaderFields h, uint16_t channels, uint16_t bits)
{
    h.channels = channels;
    h.bits_per_sample = bits;
    h.block_align = static_cast<uint16_t>(channels * ((bits + 7u) / 8u));
    h.byte_rate = h.sample_rate * h.block_align;
    return h;
}

// An xorshift generator. The seed must not be zero, since shifts and XORs keep zero at zero and
// every byte would be the same.
std::string noise(std::size_t count, uint32_t seed)
{
    std::string out(count, '\0');
    uint32_t x = seed;
    for (char& c : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x);
    }
    return out;
}

// The order of these calls fixes the offsets that parse_header_bytes reads, so the two must change
// together.
std::string header_bytes(const HeaderFields& h)
{
    std::string out;
    put_tag(out, h.riff_tag);
    put32(out, h.riff_size);
    put_tag(out, h.wave_tag);
    put_tag(out, h.fmt_tag);
    put32(out, h.fmt_size);
    put16(out, h.format_tag);
    put16(out, h.channels);
    put32(out, h.sample_rate);
    put32(out, h.byte_rate);
    put16(out, h.block_align);
    put16(out, h.bits_per_sample);
    put_tag(out, h.data_tag);
    put32(out, h.data_size);
    return out;
}

// Only the length is tested: wrong tags and sizes come back as they stand, for the test to judge.
// Bytes past the 44th are ignored.
HeaderFields parse_header_bytes(const std::string& bytes)
{
    if (bytes.size() < 44)
        throw std::runtime_error("fewer than 44 bytes");
    HeaderFields h;
    h.riff_tag = bytes.substr(0, 4);
    h.riff_size = get32(bytes, 4);
    h.wave_tag = bytes.substr(8, 4);
    h.fmt_tag = bytes.substr(12, 4);
    h.fmt_size = get32(bytes, 16);
    h.format_tag = get16(bytes, 20);
    h.channels = get16(bytes, 22);
    h.sample_rate = get32(bytes, 24);
    h.byte_rate = get32(bytes, 28);
    h.block_align = get16(bytes, 32);
    h.bits_per_sample = get16(bytes, 34);
    h.data_tag = bytes.substr(36, 4);
    h.data_size = get32(bytes, 40);
    return h;
}

std::string sample_bytes(std::size_t count, uint32_t seed)
{
    std::string out(count, '\0');
    uint32_t x = seed * 2654435761u + 12345u;
    for (std::size_t i = 0; i < count; ++i) {
        x = x * 1103515245u + 12345u;
        // Takes bits from the middle of x, as the lowest bits of such a generator repeat after a
        // few steps, and mixes in the position.
        out[i] = static_cast<char>((x >> 16) ^ i);
    }
    return out;
}

// count need not match h.data_size, so a file can be made whose header disagrees with its length.
std::string wav_file(const HeaderFields& h, std::size_t count, uint32_t seed)
{
    return header_bytes(h) + sample_bytes(count, seed);
}

void write_file(const std::string& path, const std::string& bytes)
{
    // Binary mode keeps Windows from turning each LF byte of the samples into CR LF.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
        throw std::runtime_error("cannot write " + path);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool file_exists(const std::string& path)
{
    // A link counts as the name taken, wherever it leads.
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

// Reads the whole file into memory. A missing file throws in read_file and gives no hash.
uint64_t file_hash(const std::string& path)
{
    uint64_t h = 1469598103934665603ull; // FNV-1a
    for (unsigned char c : read_file(path)) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}
