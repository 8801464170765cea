/*
 * Checks the steps that turn a command line into a cut: an option word gives a mode, a time word
 * gives a number, the byte count is tested against the source's length, and mode, count and length
 * together give the range to copy. Each step is called directly with literal values, so no file or
 * shared state is involved and the tests can run in any order.
 */
#include <gtest/gtest.h>

#include "cut_plan.h"

namespace {

using namespace slicepcm;

TEST(CutPlan, OptionLetters)
{
    EXPECT_EQ(cut_tail, mode_of_option("/B"));
    EXPECT_EQ(cut_tail, mode_of_option("-b"));
    // Only the character after the mark decides; whatever follows it is ignored.
    EXPECT_EQ(cut_head, mode_of_option("/Fxyz"));
    EXPECT_EQ(keep_head, mode_of_option("-m"));
    EXPECT_EQ(keep_tail, mode_of_option("/u"));
    EXPECT_EQ(std::nullopt, mode_of_option("/"));
    EXPECT_EQ(std::nullopt, mode_of_option("/X"));
    EXPECT_EQ(std::nullopt, mode_of_option("-9"));
    // The second byte, 62h, is an ASCII b, so looking past the first byte would wrongly give
    // cut_tail.
    EXPECT_EQ(std::nullopt, mode_of_option("/\x82\x62")); // a full-width letter is no letter
    // The first character alone makes a word an option, so an absolute path counts as one.
    EXPECT_TRUE(is_option("/tmp/a.wav"));
    EXPECT_TRUE(is_option("-"));
    EXPECT_FALSE(is_option("a.wav"));
    EXPECT_FALSE(is_option(""));
}

TEST(CutPlan, TimeParameter)
{
    EXPECT_EQ(0, cut_time_of("abc"));
    EXPECT_EQ(0, cut_time_of("12x"));
    EXPECT_EQ(0, cut_time_of(""));
    EXPECT_EQ(0, cut_time_of("-500"));
    EXPECT_EQ(500, cut_time_of("+500"));
    EXPECT_EQ(500, cut_time_of("$1F4"));
    EXPECT_EQ(0, cut_time_of("$FFFFFFFF"));
    EXPECT_EQ(2147483647, cut_time_of("2147483647"));
}

TEST(CutPlan, CountMustFitBehindTheHeader)
{
    EXPECT_TRUE(cut_fits(1000, 1044));
    EXPECT_FALSE(cut_fits(1001, 1044));
    EXPECT_TRUE(cut_fits(0, 44));
    // Even a count of 0 needs the whole 44-byte header.
    EXPECT_FALSE(cut_fits(0, 43));
    EXPECT_FALSE(cut_fits(-1, 1044));
    EXPECT_FALSE(cut_fits(INT32_MIN, 1044));
    // In 32 bits these sums would wrap below the size and pass.
    EXPECT_FALSE(cut_fits(2147483647, 1044));
    EXPECT_FALSE(cut_fits(2147483604, 1044));
    // 2147483603 + 44 is exactly 2147483647, so the data ends at the last byte.
    EXPECT_TRUE(cut_fits(2147483603, 2147483647));
    EXPECT_FALSE(cut_fits(2147483604, 2147483647));
    // Sources of 2 GiB and more hold the largest count.
    EXPECT_TRUE(cut_fits(0, int64_t{0x80000000}));
    EXPECT_TRUE(cut_fits(2147483647, int64_t{0x7FFFFFFF} + 44));
    EXPECT_TRUE(cut_fits(2147483647, 0xFFFFFFFF));
}

TEST(CutPlan, ByteRanges)
{
    struct Case {
        CutMode mode;
        int32_t cut_bytes;
        int64_t source_size;
        // Offsets count from the start of the file, header included: cut_head skips 44 + 400 = 444
        // bytes and leaves 1044 - 444 = 600.
        int64_t offset;
        int64_t count;
    };
    constexpr int64_t four_gib_minus_1 = 0xFFFFFFFF;
    const Case cases[] = {
        // 1000 bytes of data, 400 of them cut or kept.
        {cut_tail, 400, 1044, 44, 600},
        {cut_head, 400, 1044, 444, 600},
        {keep_head, 400, 1044, 44, 400},
        {keep_tail, 400, 1044, 644, 400},
        // The longest source: offsets and counts past 2^31 do not wrap.
        {cut_tail, 400, four_gib_minus_1, 44, four_gib_minus_1 - 444},
        {cut_head, 2147483647, four_gib_minus_1, 2147483691, four_gib_minus_1 - 2147483691},
        {keep_head, 2147483647, four_gib_minus_1, 44, 2147483647},
        {keep_tail, 400, four_gib_minus_1, four_gib_minus_1 - 400, 400},
    };
    for (const Case& c : cases) {
        ByteRange r = byte_range(c.mode, c.cut_bytes, c.source_size);
        EXPECT_EQ(c.offset, r.offset) << c.mode << " " << c.source_size;
        EXPECT_EQ(c.count, r.count) << c.mode << " " << c.source_size;
    }
}

} // namespace
