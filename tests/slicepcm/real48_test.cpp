#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "real48.h"

namespace {

using slicepcm::Real48;
using slicepcm::real48_divide;
using slicepcm::real48_from_int32;
using slicepcm::real48_multiply;
using slicepcm::scientific_text;

// The value significand * 2^power for a significand of exactly 40 bits.
Real48 real(uint64_t significand, int power, bool negative = false)
{
    return Real48{negative, power + 129 + 39, significand};
}

// A whole number below 2^40 written into the format exactly.
Real48 whole(uint64_t n)
{
    int power = 0;
    while (n < (uint64_t{1} << 39)) {
        n <<= 1;
        --power;
    }
    return real(n, power);
}

// n * 2^power rounded to 40 bits the long way, with 128-bit integers: the
// remainder below the kept bits decides, rounding up when it is half or more.
Real48 reference_round(unsigned __int128 n, int power, bool negative)
{
    int length = 0;
    for (unsigned __int128 v = n; v; v >>= 1)
        ++length;
    if (length <= 40)
        return real(static_cast<uint64_t>(n << (40 - length)), power - (40 - length), negative);
    int drop = length - 40;
    unsigned __int128 unit = static_cast<unsigned __int128>(1) << drop;
    unsigned __int128 kept = n / unit;
    unsigned __int128 rest = n % unit;
    if (2 * rest >= unit)
        ++kept;
    if (kept == static_cast<unsigned __int128>(1) << 40) {
        kept >>= 1;
        ++drop;
    }
    return real(static_cast<uint64_t>(kept), power + drop, negative);
}

TEST(Real48, IntegersConvertExactly)
{
    EXPECT_TRUE(real48_from_int32(0).is_zero());
    EXPECT_EQ(real(uint64_t{1} << 39, -39), real48_from_int32(1));
    EXPECT_EQ(129, real48_from_int32(1).exponent);
    EXPECT_EQ(real(uint64_t{176400} << 22, -22), real48_from_int32(176400));
    EXPECT_EQ(real(uint64_t{0x7FFFFFFF} << 9, -9), real48_from_int32(2147483647));
    EXPECT_EQ(real(uint64_t{1} << 39, -8, true), real48_from_int32(INT32_MIN));
    EXPECT_EQ(real(uint64_t{5} << 37, -37, true), real48_from_int32(-5));
}

TEST(Real48, QuotientsByHundredRoundByTheFirstDroppedBit)
{
    // Expected significands worked out with exact fractions.
    struct Case {
        int32_t byte_rate;
        uint64_t significand;
        int power;
    };
    const Case cases[] = {
        {99999, 1073731086582u, -30},
        {61, 670702092943u, -40},
        {1, 703687441777u, -46},
        {3, 1055531162665u, -45},
        {44101, 947061763604u, -31},
        {176400, uint64_t{1764} << 29, -29}, // exact
        {22050, uint64_t{441} << 31, -32},   // 220.5, exact
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.byte_rate);
        EXPECT_EQ(real(c.significand, c.power), real48_divide(real48_from_int32(c.byte_rate), real48_from_int32(100)));
    }
    EXPECT_TRUE(real48_divide(real48_from_int32(0), real48_from_int32(100)).is_zero());
    EXPECT_TRUE(real48_divide(real48_from_int32(-7), real48_from_int32(100)).negative);
}

TEST(Real48, QuotientsMatchA128BitReference)
{
    const int32_t numerators[] = {1, 2, 3, 7, 61, 99999, 44101, 2147483647, -1000, 123456789};
    const int32_t denominators[] = {100, 3, 7, 10, 1000, 65537, 2147483647};
    for (int32_t a : numerators) {
        for (int32_t b : denominators) {
            SCOPED_TRACE(std::to_string(a) + " / " + std::to_string(b));
            uint64_t magnitude = a < 0 ? uint64_t(-int64_t{a}) : uint64_t(a);
            // a / b = (a * 2^80 / b) * 2^-80; 2^80 leaves far more than 41
            // quotient bits, and the rounding only looks at the 41st.
            unsigned __int128 scaled = (static_cast<unsigned __int128>(magnitude) << 80) / static_cast<uint64_t>(b);
            EXPECT_EQ(reference_round(scaled, -80, a < 0), real48_divide(real48_from_int32(a), real48_from_int32(b)));
        }
    }
}

TEST(Real48, ProductsMatchA128BitReference)
{
    const int32_t factors[] = {1, 3, 1234, 1048577, 13367, 164511353, 1217394, 2147483647, -2147483647 - 1, -99};
    for (int32_t a : factors) {
        for (int32_t b : factors) {
            SCOPED_TRACE(std::to_string(a) + " * " + std::to_string(b));
            auto ma = static_cast<unsigned __int128>(a < 0 ? uint64_t(-int64_t{a}) : uint64_t(a));
            auto mb = static_cast<unsigned __int128>(b < 0 ? uint64_t(-int64_t{b}) : uint64_t(b));
            EXPECT_EQ(reference_round(ma * mb, 0, (a < 0) != (b < 0)),
                      real48_multiply(real48_from_int32(a), real48_from_int32(b)));
        }
    }
}

TEST(Real48, ProductRoundingEdges)
{
    // (2^20 + 1)^2 = 2^40 + 2^21 + 1: one bit too many, and that bit is 1, so
    // the magnitude goes up even though it is exactly half a unit.
    EXPECT_EQ(real((uint64_t{1} << 39) + (uint64_t{1} << 20) + 1, 1),
              real48_multiply(real48_from_int32(1048577), real48_from_int32(1048577)));
    // 13367 * 164511353 = 2^41 - 1: all 41 bits set, the rounding carries
    // out into a new leading bit.
    EXPECT_EQ(real(uint64_t{1} << 39, 2), real48_multiply(real48_from_int32(13367), real48_from_int32(164511353)));
    EXPECT_TRUE(real48_multiply(real48_from_int32(0), real48_from_int32(5)).is_zero());
    EXPECT_TRUE(real48_multiply(real48_from_int32(-3), real48_from_int32(5)).negative);
    EXPECT_FALSE(real48_multiply(real48_from_int32(-3), real48_from_int32(-5)).negative);
}

TEST(Real48, ExactDecimalDigits)
{
    auto d = slicepcm::exact_decimal(real(uint64_t{1323} << 29, -30)); // 661.5
    EXPECT_EQ("6615", d.digits);
    EXPECT_EQ(2, d.exponent);
    d = slicepcm::exact_decimal(real48_divide(real48_from_int32(1), real48_from_int32(100)));
    EXPECT_EQ("100000000000051159076974727213382720947265625", d.digits); // 703687441777 / 2^46
    EXPECT_EQ(-2, d.exponent);
    d = slicepcm::exact_decimal(whole(3528000000u));
    EXPECT_EQ("3528", d.digits);
    EXPECT_EQ(9, d.exponent);
}

TEST(Real48, ScientificText)
{
    struct Case {
        Real48 x;
        const char* text;
    };
    const Case cases[] = {
        {Real48{}, " 0.0000000000E+00"},
        {whole(2176776), " 2.1767760000E+06"},
        {real(uint64_t{1323} << 29, -30), " 6.6150000000E+02"},
        {real(uint64_t{1} << 39, -40), " 5.0000000000E-01"},
        {whole(3528000000u), " 3.5280000000E+09"},
        {real(uint64_t{2176776} << 18, -18, true), "-2.1767760000E+06"},
        // 60.99999999994179...: the twelfth digit rounds it up to 61.
        {real(1047972020223u, -34), " 6.1000000000E+01"},
        // Twelve nines and a five: the carry runs out of the first digit.
        {whole(999999999995u), " 1.0000000000E+12"},
        {whole(999999999994u), " 9.9999999999E+11"},
        // 10000000000.5: a twelfth digit of exactly 5 rounds up, not to even.
        {real(20000000001u << 5, -6), " 1.0000000001E+10"},
        // 100000000004.5: only the twelfth digit (4) decides, the 5 behind
        // it is cut away first.
        {real(200000000009u << 2, -3), " 1.0000000000E+11"},
        {real48_divide(real48_from_int32(1), real48_from_int32(100)), " 1.0000000000E-02"},
        {real48_divide(real48_from_int32(2147483647), real48_from_int32(1)), " 2.1474836470E+09"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.text, scientific_text(c.x));
        EXPECT_EQ(17u, scientific_text(c.x).size());
    }
}

} // namespace
