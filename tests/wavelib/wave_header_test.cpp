/*
 * Checks that a 44-byte WAV header survives the way from bytes to fields and back, and that format
 * and playing time are worked out correctly from those fields. header_bytes lays out a
 * HeaderFields as a string, block_of turns that into the fixed-size block decode_header takes, and
 * string_of makes the result of encode_header comparable again. The value tests go through
 * set_format, which stores a decoded header in the shared wave::header. The functions under test
 * there take no arguments, so set_format has to run before each group of checks.
 */
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "wav_fixture.h"
#include "wave_header.h"

namespace {

// Takes at most 44 bytes, since the copy does not check the length. A shorter string leaves zeros
// behind it.
wave::HeaderBytes block_of(const std::string& bytes)
{
    wave::HeaderBytes block{};
    std::copy(bytes.begin(), bytes.end(), block.begin());
    return block;
}

// Built from the iterator range, so zero bytes inside the header stay in the string.
std::string string_of(const wave::HeaderBytes& block)
{
    return std::string(block.begin(), block.end());
}

// Every field holds a distinct value, the signed ones with the top bit set and
// the unsigned ones above 7FFFh, so a swapped, shifted or sign-extended field
// shows.
HeaderFields distinct_fields()
{
    HeaderFields h;
    h.riff_tag = "RIFF";
    h.riff_size = 0x81020304;
    h.wave_tag = "WAVE";
    h.fmt_tag = "fmt ";
    h.fmt_size = 0x85060708;
    h.format_tag = 0x890A;
    h.channels = 0x8B0C;
    h.sample_rate = 0x8D0E0F10;
    h.byte_rate = 0x91121314;
    h.block_align = 0x9516;
    h.bits_per_sample = 0x9718;
    h.data_tag = "data";
    h.data_size = 0x991A1B1C;
    return h;
}

TEST(WaveHeaderRecord, IsExactly44BytesWithNoGaps)
{
    EXPECT_EQ(wave::header_length, 44u);
    EXPECT_EQ(sizeof(wave::HeaderBytes), 44u);
}

TEST(WaveHeaderRecord, DecodesEveryFieldLittleEndianAtItsOffset)
{
    // The lowest byte comes first: riff_size 81020304h stands in the block as 04 03 02 81.
    wave::WaveHeader h = wave::decode_header(block_of(header_bytes(distinct_fields())));
    EXPECT_TRUE(wave::tag_is(h.riff_tag, "RIFF"));
    EXPECT_EQ(h.riff_size, 0x81020304u);
    EXPECT_TRUE(wave::tag_is(h.wave_tag, "WAVE"));
    EXPECT_TRUE(wave::tag_is(h.fmt_tag, "fmt "));
    EXPECT_EQ(h.fmt_size, static_cast<int32_t>(0x85060708u));
    EXPECT_EQ(h.format_tag, 0x890A);
    EXPECT_EQ(h.channels, 0x8B0C);
    EXPECT_EQ(h.sample_rate, static_cast<int32_t>(0x8D0E0F10u));
    EXPECT_EQ(h.byte_rate, static_cast<int32_t>(0x91121314u));
    EXPECT_EQ(h.block_align, 0x9516);
    EXPECT_EQ(h.bits_per_sample, 0x9718);
    EXPECT_TRUE(wave::tag_is(h.data_tag, "data"));
    EXPECT_EQ(h.data_size, 0x991A1B1Cu);
    // The sizes are lengths: 80000000h or more stays positive; the other
    // 32-bit fields read such a value as negative.
    EXPECT_LT(h.sample_rate, 0);
}

TEST(WaveHeaderRecord, EncodesBackToTheSame44Bytes)
{
    std::string bytes = header_bytes(distinct_fields());
    EXPECT_EQ(string_of(wave::encode_header(wave::decode_header(block_of(bytes)))), bytes);

    // Tags travel as they are, whatever they hold.
    std::string odd = bytes;
    // The explicit length 4 is needed: without it the text would end at its zero byte, and the
    // header would shrink.
    odd.replace(0, 4, "r\0\xff ", 4);
    odd.replace(36, 4, "LIST");
    EXPECT_EQ(string_of(wave::encode_header(wave::decode_header(block_of(odd)))), odd);
}

// A mistake made alike in decoding and encoding cancels out in a round trip; here the header does
// not come from decode_header, so it shows.
TEST(WaveHeaderRecord, EncodesFieldsSetOneByOne)
{
    wave::WaveHeader h;
    h.riff_tag = {'R', 'I', 'F', 'F'};
    h.riff_size = 0xFFFFFFFEu;
    h.wave_tag = {'W', 'A', 'V', 'E'};
    h.fmt_tag = {'f', 'm', 't', ' '};
    h.fmt_size = 16;
    h.format_tag = 1;
    h.channels = 2;
    h.sample_rate = 44100;
    h.byte_rate = 176400;
    h.block_align = 4;
    h.bits_per_sample = 16;
    h.data_tag = {'d', 'a', 't', 'a'};
    h.data_size = 1000;
    HeaderFields expected = consistent_header(44100, 16, 2, 1000);
    // riff_size must come out as it was set, although it does not fit the 1000 bytes of data.
    expected.riff_size = 0xFFFFFFFE;
    EXPECT_EQ(string_of(wave::encode_header(h)), header_bytes(expected));
}

TEST(WaveHeaderTags, MatchAllFourBytesExactly)
{
    EXPECT_TRUE(wave::tag_is({'f', 'm', 't', ' '}, "fmt "));
    // A zero byte does not pass for the blank, case counts, and a difference in only the last or
    // only the first byte is enough.
    EXPECT_FALSE(wave::tag_is({'f', 'm', 't', 0}, "fmt "));
    EXPECT_FALSE(wave::tag_is({'r', 'i', 'f', 'f'}, "RIFF"));
    EXPECT_FALSE(wave::tag_is({'R', 'I', 'F', 'X'}, "RIFF"));
    EXPECT_FALSE(wave::tag_is({'X', 'I', 'F', 'F'}, "RIFF"));
}

// Replaces the whole of wave::header, so nothing of an earlier case remains.
void set_format(uint32_t rate, uint16_t bits, uint16_t channels, uint32_t data_size)
{
    HeaderFields h = consistent_header(rate, bits, channels, data_size);
    wave::header = wave::decode_header(block_of(header_bytes(h)));
}

TEST(WaveHeaderValues, ReturnTheStoredFields)
{
    set_format(0xFFFF5334u, 16, 2, 0); // -44236
    EXPECT_EQ(wave::get_sample_rate(), -44236);

    struct Case {
        uint16_t bits, channels;
        bool sixteen, stereo;
    };
    const Case cases[] = {
        {16, 2, true, true},
        {8, 1, false, false},
        {24, 0, false, false},
    };
    for (const Case& c : cases) {
        set_format(44100, c.bits, c.channels, 0);
        EXPECT_EQ(wave::is_16_bit(), c.sixteen) << c.bits;
        EXPECT_EQ(wave::is_stereo(), c.stereo) << c.channels;
    }
    // Only the whole 16-bit value counts: 16 in the low byte is not enough.
    set_format(44100, 0x0110, 0x0102, 0);
    // 0110h is 272 with 16 in its low byte, 0102h is 258 with 2 there.
    EXPECT_FALSE(wave::is_16_bit());
    EXPECT_FALSE(wave::is_stereo());
}

// rate is unsigned because it holds the field's bit pattern, negative rates included. seconds
// needs 64 bits: 4294967295 bytes over a divisor of -1 give -4294967295.
struct SecondsCase {
    const char* what;
    uint32_t rate;
    uint16_t bits;
    uint16_t channels;
    uint32_t data_size;
    int64_t seconds;
};

// The expected values follow from data_size / (rate * (bits / 8) * channels), where bits / 8 drops
// the remainder and the product wraps to a signed 32-bit number. 44100 * 2 * 2 is 176400, so
// 1763999 bytes give 9. 80000001h * 1 * 2 wraps to 2, so 1000 bytes give 500. A divisor of 0 gives
// 0 seconds.
const SecondsCase seconds_cases[] = {
    {"ten seconds of CD audio", 44100, 16, 2, 1764000, 10},
    {"one byte short of a second", 44100, 16, 2, 176399, 0},
    {"one byte short of ten seconds", 44100, 16, 2, 1763999, 9},
    {"2^31 - 1 bytes of data", 44100, 16, 2, 0x7FFFFFFFu, 12173},
    {"2^31 bytes of data", 44100, 16, 2, 0x80000000u, 12173},
    {"2^32 - 1 bytes of data", 44100, 16, 2, 0xFFFFFFFFu, 24347},
    {"negative quotients truncate toward zero", static_cast<uint32_t>(-44100), 16, 2, 176399, 0},
    {"22050 Hz 8-bit mono", 22050, 8, 1, 44100, 2},
    {"12 bits count as one byte", 8000, 12, 1, 16000, 2},
    {"a negative rate gives a negative divisor", static_cast<uint32_t>(-44100), 16, 2, 1764000, -10},
    {"no channels", 44100, 16, 0, 1764000, 0},
    {"no rate", 0, 16, 2, 1764000, 0},
    {"4 bits count as no byte", 44100, 4, 2, 1764000, 0},
    {"a product that wraps to 0", 0x40000000u, 16, 2, 1764000, 0},
    {"a product that wraps to a small divisor", 0x80000001u, 8, 2, 1000, 500},
    {"2^32 - 1 bytes over a divisor of -1", 0xFFFFFFFFu, 8, 1, 0xFFFFFFFFu, -int64_t{0xFFFFFFFF}},
    {"a divisor of -1", 0xFFFFFFFFu, 8, 1, 1000, -1000},
    {"2^32 - 1 bytes over a divisor of 1", 1, 8, 1, 0xFFFFFFFFu, 0xFFFFFFFF},
};

TEST(WaveHeaderValues, PlayingSeconds)
{
    for (const SecondsCase& c : seconds_cases) {
        set_format(c.rate, c.bits, c.channels, c.data_size);
        EXPECT_EQ(wave::playing_seconds(), c.seconds) << c.what;
    }
}

} // namespace
