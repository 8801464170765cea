/*
 * Checks how the header held in the global wave::header is judged against a file's length, and how
 * its sizes are derived anew from the format. The tests build a header from HeaderFields, pass it
 * through its byte form into wave::header, and then call the library, which reads or changes that
 * one shared object. Each test therefore sets wave::header before its first check. The setters
 * change the format alone, and rebuild_sizes must follow before the header agrees with a file
 * again.
 */
#include <gtest/gtest.h>

#include "header_check.h"
#include "temp_dir.h"
#include "wav_fixture.h"
#include "wave_header.h"

namespace {

// Goes through the byte block and decode_header, so the fields hold what reading the same bytes
// from a file would give. The copy has no bound of its own: header_bytes must not return more than
// a HeaderBytes holds.
wave::WaveHeader as_library_header(const HeaderFields& h)
{
    std::string bytes = header_bytes(h);
    wave::HeaderBytes block{};
    std::copy(bytes.begin(), bytes.end(), block.begin());
    return wave::decode_header(block);
}

// The 1044-byte file: 1000 bytes of 44100 Hz 16-bit stereo behind the header.
HeaderFields base_1044()
{
    return consistent_header(44100, 16, 2, 1000);
}

// An edit is applied to a fresh copy of the 1044-byte file's header. The lambdas capture nothing,
// which lets them convert to the plain function pointer.
struct CheckCase {
    const char* what;
    void (*edit)(HeaderFields&);
    // The data bytes really put behind the header, independent of the data_size it declares.
    std::size_t file_data_bytes;
    bool inconsistent;
};

// Where a case changes the channels or the width, it sets byte_rate to match, so that no second
// condition fails along with the one under test: three channels of 16 bits give 44100 * 3 * 2 =
// 264600.
const CheckCase check_cases[] = {
    {"consistent", [](HeaderFields&) {}, 1000, false},
    {"one byte appended", [](HeaderFields&) {}, 1001, true},
    {"one byte short", [](HeaderFields&) {}, 999, true},
    {"block_align 0 is not judged", [](HeaderFields& h) { h.block_align = 0; }, 1000, false},
    {"fmt_size 18 is not judged", [](HeaderFields& h) { h.fmt_size = 18; }, 1000, false},
    {"format_tag is not judged", [](HeaderFields& h) { h.format_tag = 3; }, 1000, false},
    {"three channels with a fitting byte_rate",
     [](HeaderFields& h) {
         h.channels = 3;
         h.byte_rate = 264600;
     },
     1000, true},
    {"no channels",
     [](HeaderFields& h) {
         h.channels = 0;
         h.byte_rate = 0;
     },
     1000, true},
    {"mono with a fitting byte_rate",
     [](HeaderFields& h) {
         h.channels = 1;
         h.byte_rate = 88200;
     },
     1000, false},
    {"12 bits count as one byte",
     [](HeaderFields& h) {
         // 12 / 8 is 1 in whole numbers, so the fitting byte_rate is 44100 * 2 * 1 = 88200.
         h.bits_per_sample = 12;
         h.byte_rate = 88200;
     },
     1000, false},
    {"byte_rate one too high", [](HeaderFields& h) { h.byte_rate = 176401; }, 1000, true},
    {"riff_size wrong only", [](HeaderFields& h) { h.riff_size = 1037; }, 1000, true},
    {"data_size wrong only", [](HeaderFields& h) { h.data_size = 999; }, 1000, true},
    {"byte_rate as the wrapped product",
     [](HeaderFields& h) {
         h.sample_rate = 0x40000000;
         h.byte_rate = 0; // 2 * 2^30 * 2 wraps to 0
     },
     1000, false},
};

} // namespace

TEST(CheckHeader, JudgesTheFiveConditionsAndNothingElse)
{
    TempDir dir;
    for (const CheckCase& c : check_cases) {
        HeaderFields h = base_1044();
        c.edit(h);
        std::string path = dir.file("case.wav");
        write_file(path, wav_file(h, c.file_data_bytes));
        // Set directly, without read_header, so a case reaches the check whatever its fields hold.
        wave::header = as_library_header(h);
        EXPECT_EQ(c.inconsistent, wave::check_header(path)) << c.what;
    }
}

namespace {

// The sizes a consistent header of 44100 Hz 16-bit stereo gives a file of
// `length` bytes, in the 32 bits of the fields.
wave::WaveHeader header_for_length(int64_t length)
{
    // The cast keeps the low 32 bits: a length of 40 gives a data_size of 4294967292 and a
    // riff_size of 32.
    HeaderFields h = consistent_header(44100, 16, 2, static_cast<uint32_t>(length - 44));
    h.riff_size = static_cast<uint32_t>(length - 8);
    return as_library_header(h);
}

} // namespace

// Because the fields are cut from the length itself, they agree with it modulo 2^32 in each case.
// For 2^32 - 1 bytes of data the riff_size wraps to 35, and only a comparison in 64 bits sees that
// the file is too long.
TEST(CheckHeader, LengthsUpTo4GiBMinus1AreUnsignedAndLongerOnesFitNoHeader)
{
    struct Case {
        const char* what;
        int64_t length;
        bool inconsistent;
    };
    const Case cases[] = {
        {"2^31 - 1 bytes of data", int64_t{0x7FFFFFFF} + 44, false},
        {"2^31 bytes of data", int64_t{0x80000000} + 44, false},
        {"the longest file a header describes", 0xFFFFFFFF, false},
        // From 4 GiB on, the low 32 bits of the length would match.
        {"4 GiB", int64_t{1} << 32, true},
        {"2^32 - 1 bytes of data", int64_t{0xFFFFFFFF} + 44, true},
        {"4 GiB + 44", (int64_t{1} << 32) + 44, true},
    };
    for (const Case& c : cases) {
        wave::header = header_for_length(c.length);
        EXPECT_EQ(c.inconsistent, wave::header_inconsistent_with(c.length)) << c.what;
        EXPECT_EQ(c.inconsistent, wave::too_long_for_header(c.length)) << c.what;
    }
}

// Below 44 bytes the sizes of a fitting header wrap around in their 32 bits
// (a 40-byte file "declares" 4294967292 bytes of data): the low bits agree,
// the lengths do not.
TEST(CheckHeader, AFileShorterThanItsHeaderWhoseSizesWrapIsInconsistent)
{
    TempDir dir;
    for (int64_t length : {40, 8, 0}) {
        wave::header = header_for_length(length);
        EXPECT_EQ(static_cast<uint32_t>(length - 44), wave::header.data_size);
        EXPECT_TRUE(wave::header_inconsistent_with(length)) << length << " bytes";
        const std::string path = dir.file("short.wav");
        // The content is no header at all, as only the length of the file counts here.
        write_file(path, std::string(static_cast<std::size_t>(length), 'x'));
        EXPECT_TRUE(wave::check_header(path)) << length << " bytes";
    }
}

TEST(CheckHeader, FileThatCannotBeOpenedCountsAsLengthZero)
{
    TempDir dir;
    wave::header = as_library_header(base_1044());
    EXPECT_TRUE(wave::check_header(dir.file("missing.wav")));
}

// The gap lies between data_size and the length less 44: for 1044 bytes that is 1000 against 900
// or 1100. It needs a signed 64-bit result, since a 32-bit one would turn 4294966295 negative.
TEST(DataSizeGap, IsTheAbsoluteDifferenceEitherWay)
{
    wave::header = as_library_header(base_1044());
    EXPECT_EQ(0, wave::data_size_gap(1044));
    wave::header.data_size = 900;
    EXPECT_EQ(100, wave::data_size_gap(1044));
    wave::header.data_size = 1100;
    EXPECT_EQ(100, wave::data_size_gap(1044));
    // The sizes are lengths of up to 4 GiB - 1, and so is the gap.
    wave::header.data_size = 0x80000000u;
    EXPECT_EQ(2147482648, wave::data_size_gap(1044));
    wave::header.data_size = 0xFFFFFFFFu;
    EXPECT_EQ(4294966295, wave::data_size_gap(1044));
    wave::header.data_size = 0;
    EXPECT_EQ(int64_t{0xFFFFFFFF} - 44, wave::data_size_gap(0xFFFFFFFF));
}

// The wrong values are all overwritten from the rate, channels and width: 44100 * 2 * 2 = 176400
// bytes a second, 4 bytes a block, 1044 - 8 and 1044 - 44 for the sizes. The fmt_size goes back to
// 16.
TEST(RebuildSizes, DerivesEveryRateAndSizeFromTheFormat)
{
    HeaderFields h = base_1044();
    h.fmt_size = 18;
    h.byte_rate = 1;
    h.block_align = 0;
    h.riff_size = 5;
    h.data_size = 5;
    wave::header = as_library_header(h);
    wave::rebuild_sizes(1044);
    EXPECT_EQ(16, wave::header.fmt_size);
    EXPECT_EQ(176400, wave::header.byte_rate);
    EXPECT_EQ(4, wave::header.block_align);
    EXPECT_EQ(1036, wave::header.riff_size);
    EXPECT_EQ(1000, wave::header.data_size);
    EXPECT_EQ(1, wave::header.format_tag);
}

TEST(RebuildSizes, FollowsTheSetters)
{
    wave::header = as_library_header(base_1044());
    wave::set_stereo(false);
    wave::set_bits_per_sample(8);
    wave::set_sample_rate(22050);
    wave::rebuild_sizes(1044);
    EXPECT_EQ(1, wave::header.channels);
    EXPECT_EQ(8, wave::header.bits_per_sample);
    EXPECT_EQ(22050, wave::header.sample_rate);
    EXPECT_EQ(22050, wave::header.byte_rate);
    EXPECT_EQ(1, wave::header.block_align);
    EXPECT_EQ(1036, wave::header.riff_size);
    EXPECT_EQ(1000, wave::header.data_size);

    // The sample rate set above stays in force, so 24-bit stereo gives 22050 * 2 * 3 = 132300.
    wave::set_stereo(true);
    wave::set_bits_per_sample(24);
    wave::rebuild_sizes(40);
    EXPECT_EQ(2, wave::header.channels);
    EXPECT_EQ(22050 * 2 * 3, wave::header.byte_rate);
    EXPECT_EQ(6, wave::header.block_align);
    EXPECT_EQ(32, wave::header.riff_size);
    EXPECT_EQ(0xFFFFFFFCu, wave::header.data_size); // a total below 44 keeps the low 32 bits of -4
}

TEST(RebuildSizes, BlockAlignKeepsTheLow16Bits)
{
    wave::header = as_library_header(base_1044());
    wave::header.channels = 65535;
    wave::header.bits_per_sample = 16;
    wave::rebuild_sizes(1044);
    // 2 * 65535 is 131070, of which 16 bits keep 65534.
    EXPECT_EQ(static_cast<uint16_t>(2 * 65535), wave::header.block_align);
}

// The file keeps its 16-bit header throughout, so the results show that check_header judges
// wave::header and takes just the length from the path. At 8 bits the format calls for 88200 bytes
// a second while byte_rate still holds 176400.
TEST(CheckHeader, WidthChangedWithoutRebuildIsInconsistent)
{
    TempDir dir;
    std::string path = dir.file("a.wav");
    write_file(path, wav_file(base_1044(), 1000));
    wave::header = as_library_header(base_1044());
    wave::set_bits_per_sample(16);
    EXPECT_FALSE(wave::check_header(path));
    wave::set_bits_per_sample(8);
    EXPECT_TRUE(wave::check_header(path));
    wave::rebuild_sizes(1044);
    EXPECT_FALSE(wave::check_header(path));
}
