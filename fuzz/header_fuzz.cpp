// One header from any bytes: the 44-byte decode, the consistency check
// against a file length, the playing time and the lister's line for it.
//
// Input: 44 header bytes; then the file length, 4 bytes little-endian, an
// unsigned length (when absent, the length that the header's data_size
// claims); then the file name the line shows, the rest of the input. The
// same length plus 4 GiB is judged too: no header fits it.
//
// Each result is compared with a value worked out here in 64-bit arithmetic
// from the raw bytes, so that a slip in the 32-bit wrap-around of the library
// shows as a difference, not only as a sanitizer report.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iconv.h>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

#include "console.h"
#include "fuzz_entry.h"
#include "header_check.h"
#include "le_bytes.h"
#include "listing.h"
#include "wave_header.h"

namespace {

[[noreturn]] void fail(const char* what, const std::string& detail = {})
{
    std::fprintf(stderr, "invariant broken: %s%s%s\n", what, detail.empty() ? "" : ": ", detail.c_str());
    std::abort();
}

int listing_fd = -1;
std::string minute_mark;  // 分
std::string second_mark;  // 秒

std::string shift_jis(const char* utf8)
{
    iconv_t cd = iconv_open("CP932", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1))
        fail("no CP932 converter");
    char in[16];
    std::snprintf(in, sizeof in, "%s", utf8);
    char out[16] = {};
    char* in_p = in;
    std::size_t in_left = std::strlen(in);
    char* out_p = out;
    std::size_t out_left = sizeof out;
    if (iconv(cd, &in_p, &in_left, &out_p, &out_left) == static_cast<std::size_t>(-1))
        fail("text not convertible to CP932", utf8);
    iconv_close(cd);
    return std::string(out, sizeof out - out_left);
}

// Everything written to standard output since the last call.
std::string take_output()
{
    wave::flush_console();
    off_t size = lseek(listing_fd, 0, SEEK_CUR);
    std::string out(static_cast<std::size_t>(size), '\0');
    if (size > 0 && pread(listing_fd, out.data(), out.size(), 0) != size)
        fail("cannot read the listing back");
    if (ftruncate(listing_fd, 0) != 0 || lseek(listing_fd, 0, SEEK_SET) != 0)
        fail("cannot empty the listing");
    return out;
}

int32_t low_32(int64_t v)
{
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v)));
}

struct Reference {
    int32_t frame_byte_rate;
    int64_t playing_seconds;
    bool inconsistent;
};

// The sizes are unsigned lengths; the divisor of the playing time is taken
// as signed, so a negative rate gives a negative time.
Reference reference(const uint8_t* b, int64_t length)
{
    int64_t riff_size = wave::get_u32(b + 4);
    uint64_t channels = wave::get_u16(b + 22);
    uint64_t sample_rate = wave::get_u32(b + 24);
    int64_t byte_rate = wave::get_i32(b + 28);
    uint64_t bits = wave::get_u16(b + 34);
    int64_t data_size = wave::get_u32(b + 40);

    Reference r{};
    uint64_t per_frame = (channels * sample_rate) & 0xFFFFFFFFu;
    r.frame_byte_rate = low_32(static_cast<int64_t>((per_frame * (bits / 8)) & 0xFFFFFFFFu));
    r.playing_seconds = r.frame_byte_rate == 0 ? 0 : data_size / r.frame_byte_rate;
    bool sound = length <= 0xFFFFFFFF && riff_size == length - 8 && data_size == length - 44 &&
                 (channels == 1 || channels == 2) && byte_rate == r.frame_byte_rate;
    r.inconsistent = !sound;
    return r;
}

// Whole minutes and the seconds left, each right aligned in two columns, a
// negative part shown as 0.
std::string expected_time(int64_t seconds)
{
    char text[64];
    std::snprintf(text, sizeof text, "%2lld %s %2lld %s ", static_cast<long long>(std::max<int64_t>(0, seconds / 60)),
                  minute_mark.c_str(), static_cast<long long>(std::max<int64_t>(0, seconds % 60)),
                  second_mark.c_str());
    return text;
}

std::string expected_line(const std::string& name, const uint8_t* b, int64_t seconds)
{
    std::string line = name;
    while (line.size() < 13)
        line += ' ';
    line += " : ";
    line += expected_time(seconds);
    line += std::to_string(wave::get_i32(b + 24));
    line += wave::get_u16(b + 34) == 16 ? "Hz 16bit " : "Hz  8bit ";
    line += wave::get_u16(b + 22) == 2 ? "Stereo" : "Monoral";
    line += "\r\n";
    return line;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The lines go into a file in memory, where each run reads its own back.
    listing_fd = memfd_create("listing", 0);
    if (listing_fd < 0 || dup2(listing_fd, STDOUT_FILENO) < 0)
        fail("cannot redirect standard output");
    minute_mark = shift_jis("分");
    second_mark = shift_jis("秒");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    if (size < wave::header_length)
        return 0;
    wave::HeaderBytes bytes;
    std::memcpy(bytes.data(), data, bytes.size());
    wave::header = wave::decode_header(bytes);
    if (wave::encode_header(wave::header) != bytes)
        fail("encode_header(decode_header(b)) differs from b");

    int64_t length = size >= 48 ? int64_t{wave::get_u32(data + 44)} : int64_t{wave::get_u32(data + 40)} + 44;
    std::string name = size > 48 ? std::string(reinterpret_cast<const char*>(data + 48), size - 48) : "A.WAV";

    Reference ref = reference(bytes.data(), length);
    int32_t frame = wave::frame_byte_rate();
    if (frame != ref.frame_byte_rate)
        fail("frame_byte_rate", std::to_string(frame) + " instead of " + std::to_string(ref.frame_byte_rate));
    int64_t seconds = wave::playing_seconds();
    if (frame == 0 && seconds != 0)
        fail("playing_seconds not 0 for a frame byte rate of 0", std::to_string(seconds));
    if (seconds != ref.playing_seconds)
        fail("playing_seconds", std::to_string(seconds) + " instead of " + std::to_string(ref.playing_seconds));
    if (wave::header_inconsistent_with(length) != ref.inconsistent)
        fail("header_inconsistent_with", ref.inconsistent ? "sound, should be inconsistent" : "inconsistent, should be sound");
    if (!wave::header_inconsistent_with(length + (int64_t{1} << 32)))
        fail("header_inconsistent_with", "a length of 4 GiB or more passes");
    int64_t gap = wave::data_size_gap(length);
    if (gap < 0 || (gap == 0) != (int64_t{wave::header.data_size} == length - 44))
        fail("data_size_gap is 0 exactly when data_size = length - 44", std::to_string(gap));

    playspan::print_file_line(name);
    std::string line = take_output();
    if (line != expected_line(name, bytes.data(), ref.playing_seconds))
        fail("listing line", line);

    // Rebuilt for the length, the header passes the check but for the
    // channel count, which the rebuild leaves alone; a file shorter than its
    // header, or of 4 GiB or more, never passes.
    wave::rebuild_sizes(length);
    bool channels_ok = wave::header.channels == 1 || wave::header.channels == 2;
    bool describable = length >= 44 && length <= 0xFFFFFFFF;
    if (wave::header_inconsistent_with(length) != (!channels_ok || !describable))
        fail("rebuild_sizes leaves the header inconsistent with its length");
    if (wave::header.fmt_size != 16 || wave::header.byte_rate != ref.frame_byte_rate ||
        wave::header.block_align != static_cast<uint16_t>((wave::header.bits_per_sample / 8) * wave::header.channels))
        fail("rebuild_sizes fields");
    return 0;
}
