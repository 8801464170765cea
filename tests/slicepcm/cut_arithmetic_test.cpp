#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "cut_arithmetic.h"
#include "real48.h"
#include "wave_header.h"

namespace {

using slicepcm::integer_part_text;
using slicepcm::time_to_bytes;

int32_t bytes_for(int32_t time, int32_t byte_rate)
{
    wave::header.byte_rate = byte_rate;
    return time_to_bytes(time);
}

std::string text_for(int32_t time, int32_t byte_rate)
{
    using namespace slicepcm;
    Real48 q = real48_divide(real48_from_int32(byte_rate), real48_from_int32(100));
    return scientific_text(real48_multiply(real48_from_int32(time), q));
}

TEST(TimeToBytes, WorkedExamples)
{
    struct Row {
        int32_t time;
        int32_t byte_rate;
        const char* text;
        const char* integer_part;
        int32_t count;
    };
    const Row rows[] = {
        {1234, 176400, " 2.1767760000E+06", " 2176776", 2176776},
        {3, 22050, " 6.6150000000E+02", " 661", 661},
        {1, 550, " 5.5000000000E+00", " 5", 5},
        {0, 176400, " 0.0000000000E+00", " 0", 0},
        {0, 12345, " 0.0000000000E+00", " 0", 0},
        {1, 50, " 5.0000000000E-01", " 5.0000000000E-01", 0},
        {2000000, 176400, " 3.5280000000E+09", " 3528000000", 0},
        {100, 61, " 6.1000000000E+01", " 61", 61},
        {1000101, 99999, " 1.0000909990E+09", " 1000090999", 1000090999},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.time) + " at " + std::to_string(r.byte_rate));
        EXPECT_EQ(r.text, text_for(r.time, r.byte_rate));
        EXPECT_EQ(r.integer_part, integer_part_text(r.text));
        EXPECT_EQ(r.count, bytes_for(r.time, r.byte_rate));
    }
}

TEST(TimeToBytes, CountsBeyondTheLargestIntegerGiveZero)
{
    EXPECT_EQ(2147483016, bytes_for(1217394, 176400));
    EXPECT_EQ(0, bytes_for(1217395, 176400));
    EXPECT_EQ(0, bytes_for(2147483647, 176400));
    EXPECT_EQ(2147483647, bytes_for(2147483647, 100));
    EXPECT_EQ(0, bytes_for(2147483647, 2147483647));
}

TEST(TimeToBytes, NegativeByteRateGivesNegativeCount)
{
    EXPECT_EQ(-21474836, bytes_for(1, INT32_MIN));
    EXPECT_EQ(-2176776, bytes_for(1234, -176400));
    EXPECT_EQ(0, bytes_for(0, INT32_MIN));
}

// With a byte rate that is a multiple of 25 every step is exact, so the
// count is the plain floor of time * byte_rate / 100.
TEST(TimeToBytes, MultiplesOf25DropTheFraction)
{
    const int32_t rates[] = {25, 50, 75, 8000, 11025, 22050, 44100, 88200, 176400, 192000, 352800, 2147483625};
    const int32_t times[] = {1, 2, 3, 7, 99, 100, 101, 1234, 99999, 1217394, 1217395, 24347, 2147483647};
    std::mt19937 random(25);
    auto check = [](int32_t time, int32_t rate) {
        int64_t exact = int64_t{time} * rate / 100;
        SCOPED_TRACE(std::to_string(time) + " at " + std::to_string(rate));
        EXPECT_EQ(exact <= INT32_MAX ? exact : 0, bytes_for(time, rate));
    };
    for (int32_t rate : rates)
        for (int32_t time : times)
            check(time, rate);
    for (int i = 0; i < 2000; ++i) {
        auto rate = static_cast<int32_t>(25 * (1 + random() % 20000));
        auto time = static_cast<int32_t>(random() % 3000000);
        check(time, rate);
    }
    EXPECT_EQ(661, bytes_for(3, 22050));
}

// The count as the arithmetic defines it, worked out with 128-bit integers
// and exact fractions: byte_rate / 100 rounded to 40 bits, times time rounded
// to 40 bits, then the integer part of that value rounded half up to 11
// significant decimal digits; 0 below 1 or beyond 2147483647. Times and byte
// rates are positive here.
int64_t model_count(int64_t time, int64_t byte_rate)
{
    using u128 = unsigned __int128;
    if (time == 0)
        return 0;
    // value = n * 2^power, n < 2^40
    auto round40 = [](u128 numerator, u128 denominator, int& power) -> u128 {
        power = 0;
        while (numerator < (denominator << 39)) {
            numerator <<= 1;
            --power;
        }
        while (numerator >= (denominator << 40)) {
            denominator <<= 1;
            ++power;
        }
        u128 n = numerator / denominator;
        u128 rest = numerator % denominator;
        if (2 * rest >= denominator)
            ++n;
        if (n == static_cast<u128>(1) << 40) {
            n >>= 1;
            ++power;
        }
        return n;
    };
    int q_power, x_power;
    u128 q = round40(static_cast<u128>(byte_rate), 100, q_power);
    // time * q * 2^q_power; q_power is negative for every rate below 2^40.
    u128 x = round40(static_cast<u128>(time) * q, static_cast<u128>(1) << -q_power, x_power);
    u128 x_denominator = 1;
    u128 x_numerator = x;
    if (x_power >= 0)
        x_numerator <<= x_power;
    else
        x_denominator <<= -x_power;

    // The decimal exponent of the first digit, then twelve digits, cut.
    auto pow10 = [](int n) {
        u128 p = 1;
        while (n-- > 0)
            p *= 10;
        return p;
    };
    auto at_least = [&](int e) { // x >= 10^e
        return e >= 0 ? x_numerator >= pow10(e) * x_denominator : x_numerator * pow10(-e) >= x_denominator;
    };
    int exponent = 0;
    if (at_least(0)) {
        while (at_least(exponent + 1))
            ++exponent;
    } else {
        while (!at_least(exponent))
            --exponent;
    }
    u128 twelve = exponent <= 11 ? x_numerator * pow10(11 - exponent) / x_denominator
                                 : x_numerator / (x_denominator * pow10(exponent - 11));
    u128 eleven = twelve / 10 + (twelve % 10 >= 5 ? 1 : 0);
    if (eleven == pow10(11)) {
        eleven /= 10;
        ++exponent;
    }
    if (exponent < 0 || exponent > 10)
        return 0;
    u128 integer_part = eleven / pow10(10 - exponent);
    return integer_part <= INT32_MAX ? static_cast<int64_t>(integer_part) : 0;
}

TEST(TimeToBytes, OtherByteRatesRoundToElevenDigits)
{
    // Values a hair below an integer come up to it; these rows were worked
    // out with exact fractions. The last four are where the product held in
    // a host double instead of 40 bits would give another count.
    struct Row {
        int32_t time;
        int32_t byte_rate;
        int32_t count;
    };
    const Row rows[] = {
        {100, 61, 61},
        {100, 1, 1},
        {99, 1, 0},
        {7, 3, 0},
        {12345, 44101, 5444268},
        {514599, 279402, 1437799898},
        {2064587, 66685, 1376769840},
        {676405, 279439, 1890139368},
        {2645495, 39221, 1037589594},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.time) + " at " + std::to_string(r.byte_rate));
        EXPECT_EQ(r.count, model_count(r.time, r.byte_rate));
        EXPECT_EQ(r.count, bytes_for(r.time, r.byte_rate));
    }
}

TEST(TimeToBytes, AgreesWithTheExactModel)
{
    std::mt19937 random(61);
    for (int i = 0; i < 3000; ++i) {
        auto rate = static_cast<int32_t>(1 + random() % (i % 2 ? 400000 : 2000));
        auto time = static_cast<int32_t>(random() % (i % 3 ? 3000000 : 1000));
        SCOPED_TRACE(std::to_string(time) + " at " + std::to_string(rate));
        ASSERT_EQ(model_count(time, rate), bytes_for(time, rate));
    }
}

TEST(IntegerPartText, CutsByTheExponent)
{
    EXPECT_EQ(" 2176776", integer_part_text(" 2.1767760000E+06"));
    EXPECT_EQ(" 2", integer_part_text(" 2.1767760000E+00"));
    EXPECT_EQ("-2176776", integer_part_text("-2.1767760000E+06"));
    EXPECT_EQ(" 21767760000", integer_part_text(" 2.1767760000E+10"));
    // Past ten digits the copy runs on into the exponent.
    EXPECT_EQ(" 21767760000E", integer_part_text(" 2.1767760000E+11"));
    EXPECT_EQ(" 21767760000E+14", integer_part_text(" 2.1767760000E+14"));
    EXPECT_EQ(" 5.0000000000E-01", integer_part_text(" 5.0000000000E-01"));
    EXPECT_EQ("no plus", integer_part_text("no plus"));
    EXPECT_EQ("", integer_part_text(""));
    // Without a "." the text before it is empty and the digits are taken
    // from the start.
    EXPECT_EQ("12", integer_part_text("12+02"));
    // A malformed exponent reads as 0 digits.
    EXPECT_EQ(" 2", integer_part_text(" 2.17E+x"));
    EXPECT_EQ(" 2", integer_part_text(" 2.17E+"));
}

class SizeAdjusters : public ::testing::Test {
protected:
    void SetUp() override
    {
        wave::header = wave::WaveHeader{};
        wave::header.riff_size = 1036;
        wave::header.data_size = 1000;
        wave::header.fmt_size = 18;
        wave::header.byte_rate = 176400;
        wave::header.channels = 2;
    }
};

TEST_F(SizeAdjusters, ShrinkKeepsFmtSize)
{
    slicepcm::shrink_sizes(0);
    EXPECT_EQ(1036, wave::header.riff_size);
    EXPECT_EQ(1000, wave::header.data_size);
    slicepcm::shrink_sizes(400);
    EXPECT_EQ(636, wave::header.riff_size);
    EXPECT_EQ(600, wave::header.data_size);
    EXPECT_EQ(18, wave::header.fmt_size);
    EXPECT_EQ(176400, wave::header.byte_rate);
    EXPECT_EQ(2, wave::header.channels);
}

TEST_F(SizeAdjusters, ShrinkWrapsInThirtyTwoBits)
{
    wave::header.riff_size = 0x80000000u;
    slicepcm::shrink_sizes(1);
    EXPECT_EQ(0x7FFFFFFFu, wave::header.riff_size);
    wave::header.riff_size = 0;
    slicepcm::shrink_sizes(1);
    EXPECT_EQ(0xFFFFFFFFu, wave::header.riff_size);
}

TEST_F(SizeAdjusters, KeptSizesAreRebuilt)
{
    slicepcm::set_kept_sizes(0);
    EXPECT_EQ(36, wave::header.riff_size);
    EXPECT_EQ(0, wave::header.data_size);
    EXPECT_EQ(16, wave::header.fmt_size);
    slicepcm::set_kept_sizes(400);
    EXPECT_EQ(436, wave::header.riff_size);
    EXPECT_EQ(400, wave::header.data_size);
    // The largest count and its riff size, a length past 2^31.
    slicepcm::set_kept_sizes(INT32_MAX);
    EXPECT_EQ(0x80000023u, wave::header.riff_size);
    EXPECT_EQ(0x7FFFFFFFu, wave::header.data_size);
    EXPECT_EQ(176400, wave::header.byte_rate);
}

} // namespace
