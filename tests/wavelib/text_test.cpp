#include <cstdint>
#ifndef _WIN32
#include <iconv.h>
#endif
#include <string>

#include <gtest/gtest.h>

#include "library_texts.h"
#include "sjis.h"
#include "text.h"

namespace {

struct ParseCase {
    std::string text;
    int32_t value;
    int error_position; // 1-based; 0 when the text parses
};

const ParseCase parse_cases[] = {
    {"", 0, 1},
    {"   ", 0, 4},
    {" 42", 42, 0},
    {"42 ", 0, 3},
    {"\t42", 0, 1}, // only 20h is a leading blank
    {"+7", 7, 0},
    {"-7", -7, 0},
    {"007", 7, 0},
    {"0", 0, 0},
    {"+", 0, 2},
    {"-", 0, 2},
    {"+-5", 0, 2},
    {"- 5", 0, 2},
    {"$10", 16, 0},
    {"$5622", 22050, 0},
    {"$ac44", 44100, 0},
    {"$", 0, 2},
    {"$FFFFFFFF", -1, 0},
    {"$80000000", INT32_MIN, 0},
    {"-$FFFFFFFF", 1, 0},
    {"$100000000", 0, 10}, // 33 bits
    {"$1G", 0, 3},
    {"2147483647", 2147483647, 0},
    {"2147483648", 0, 10},
    {"-2147483647", -2147483647, 0},
    {"-2147483648", 0, 11}, // the magnitude is above 2147483647
    {"99999999999999999999", 0, 10},
    {"abc", 0, 1},
    {"12a", 0, 3},
    {"1,000", 0, 2},
};

TEST(ParseLong, Table)
{
    for (const ParseCase& c : parse_cases) {
        int position = -1;
        EXPECT_EQ(wave::parse_long(c.text, &position), c.value) << '"' << c.text << '"';
        EXPECT_EQ(position, c.error_position) << '"' << c.text << '"';
        EXPECT_EQ(wave::parse_long(c.text), c.value) << '"' << c.text << '"';
    }
}

TEST(UpperCase, OnlyAsciiLettersChange)
{
    EXPECT_EQ(wave::upper_case("/cd"), "/CD");
    EXPECT_EQ(wave::upper_case("/Cd"), "/CD");
    EXPECT_EQ(wave::upper_case("/CD"), "/CD");
    EXPECT_EQ(wave::upper_case(""), "");
    EXPECT_EQ(wave::upper_case("az`{AZ@[09/-$ "), "AZ`{AZ@[09/-$ ");
    std::string high;
    for (int b = 0x80; b <= 0xFF; ++b)
        high.push_back(static_cast<char>(b));
    EXPECT_EQ(wave::upper_case(high), high);
}

TEST(UpperCase, KnowsNothingOfDoubleByteCharacters)
{
    // A second byte between 61h and 7Ah changes like any other byte.
    EXPECT_EQ(wave::upper_case(std::string("\x83\x61", 2)), std::string("\x83\x41", 2));
    // Full-width letters stay as they are.
    std::string wide = sjis("ｃｄ");
    EXPECT_EQ(wave::upper_case(wide), wide);
    // An embedded zero byte is kept, and the length never changes.
    std::string with_zero("a\0b", 3);
    EXPECT_EQ(wave::upper_case(with_zero), std::string("A\0B", 3));
}

TEST(UpperCase, LeavesTheArgumentAlone)
{
    std::string word = "song01.wav";
    std::string upper = wave::upper_case(word);
    EXPECT_EQ(upper, "SONG01.WAV");
    EXPECT_EQ(word, "song01.wav");
}

} // namespace

// The build spells out each text's Shift_JIS bytes itself; the C library's
// converter (Windows' code page tables in the Windows build) must agree, and
// the UTF-8 form must be the readable text.
TEST(LibraryTexts, ShiftJisFormIsTheReadableTextInCodePage932)
{
    namespace t = wave::texts;
    const struct {
        const wave::ProgramText& text;
        std::string readable;
    } cases[] = {
        {t::error_occurred, "エラーが発生しました."},
        {t::buffer_allocation_failed, "バッファの確保に失敗しました."},
        {t::cannot_open, "開けません"},
        {t::cannot_create, "作成できません"},
        {t::no_write_permission, "書き込みの許可がありません"},
        {t::is_directory, "ディレクトリです"},
        {t::not_regular_file, "通常のファイルではありません"},
        {t::shorter_than_header, "44バイトより短いファイルです"},
        {t::not_canonical_layout, "44バイトの標準形式ではありません"},
        {t::other_tag_at_byte, "{}バイト目が\"{}\"でなく{}です"},
        {t::hexadecimal, "16進"},
        {t::fmt_chunk_not_16_bytes, "\"fmt \"チャンクが16バイトでなく{}バイトです"},
        {t::output_is_source, "出力先が元のファイルと同じです"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sjis(c.readable), c.text.in(wave::TextEncoding::shift_jis)) << c.readable;
        EXPECT_EQ(c.readable, c.text.in(wave::TextEncoding::utf8)) << c.readable;
    }
}

#ifndef _WIN32
// Only a POSIX terminal is ever UTF-8.
// Every double-byte character of code page 932 as a UTF-8 terminal shows a
// name of it: the character the C library's converter gives (the user-defined
// rows, Private Use characters no terminal shows, as "?"); and the columns a
// UTF-8 terminal gives it.
TEST(TerminalName, ShiftJisNamesConvertAsTheCLibraryConvertsThem)
{
    iconv_t cd = iconv_open("UTF-8", "CP932");
    ASSERT_NE(reinterpret_cast<iconv_t>(-1), cd);
    int compared = 0;
    for (int lead = 0x81; lead <= 0xFC; ++lead) {
        if (lead >= 0xA0 && lead <= 0xDF)
            continue;
        for (int trail = 0x40; trail <= 0xFC; ++trail) {
            if (trail == 0x7F)
                continue;
            std::string pair{static_cast<char>(lead), static_cast<char>(trail)};
            // No pair followed by ASCII is UTF-8.
            std::string name = pair + ".wav";
            char out[16];
            char* in_p = pair.data();
            std::size_t in_left = pair.size(), out_left = sizeof out;
            char* out_p = out;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            std::string expected = "?";
            if (iconv(cd, &in_p, &in_left, &out_p, &out_left) != static_cast<std::size_t>(-1)) {
                expected.assign(out, sizeof out - out_left);
                if (expected.size() == 3 && static_cast<unsigned char>(expected[0]) == 0xEE)
                    expected = "?"; // U+E000 to U+EFFF
                else
                    ++compared;
            }
            EXPECT_EQ(expected + ".wav", wave::terminal_name(name, wave::TextEncoding::utf8))
                << std::hex << lead << ' ' << trail;
        }
    }
    iconv_close(cd);
    EXPECT_GT(compared, 7000);
}
#endif

TEST(TerminalName, UnconvertedAndControlledNames)
{
    using wave::TextEncoding;
    // UTF-8 stays; bytes neither UTF-8 nor Shift_JIS are "?" each; C1
    // controls in either form are "?"; a Shift_JIS terminal gets
    // printable_name's form.
    EXPECT_EQ("音.wav", wave::terminal_name("音.wav", TextEncoding::utf8));
    EXPECT_EQ("???.wav", wave::terminal_name("\x89\xb9\xff.wav", TextEncoding::utf8));
    EXPECT_EQ("?[2J\xe9\x9f\xb3", wave::terminal_name("\xc2\x9b[2J\xe9\x9f\xb3", TextEncoding::utf8));
    EXPECT_EQ("音?.wav", wave::terminal_name(std::string("\x89\xb9\x1b.wav"), TextEncoding::utf8));
    EXPECT_EQ("\x89\xb9?.wav", wave::terminal_name(std::string("\x89\xb9\x1b.wav"), TextEncoding::shift_jis));
    // The same columns in either form.
    EXPECT_EQ(8u, wave::display_columns("ｶﾅ音.wav", TextEncoding::utf8));
    EXPECT_EQ(8u, wave::display_columns(sjis("ｶﾅ音.wav"), TextEncoding::shift_jis));
}
