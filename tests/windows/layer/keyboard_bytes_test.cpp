// Typed characters as the console's key events bring them, turned into the
// code page 932 bytes the program reads: only an exact form counts.
#include <gtest/gtest.h>

#include <string>

#include "system/win32/internal.h"

namespace {

TEST(KeyboardBytes, ExactFormsOnlyWithoutBestFit)
{
    struct Case {
        wchar_t typed;
        std::string bytes;
    };
    const Case cases[] = {
        {L'y', "y"},
        {L'Y', "Y"},
        {0xFF12, "\x82\x51"},  // full-width 2
        {0xFF71, "\xB1"},      // half-width katakana A
        {0x3042, "\x82\xA0"},  // hiragana a
        {0x2252, "\x81\xE0"},  // nearly equal, a symbol the code page holds twice
        {0x00FF, ""},          // y with diaeresis, best fit "y"
        {0x00FD, ""},          // y with acute, best fit "y"
        {0x00B2, ""},          // superscript two, best fit "2"
        {0x00A5, ""},          // yen sign, best fit 5Ch
        {0x00FC, ""},          // u with diaeresis
        {0xD83D, ""},          // half of a surrogate pair (an emoji)
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.bytes, wave::system::win32::keyboard_bytes(c.typed)) << std::hex << static_cast<int>(c.typed);
}

} // namespace
