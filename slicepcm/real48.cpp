#include "real48.h"

#include <vector>

namespace slicepcm {

namespace {

// value = significand * 2^(exponent - 129 - 39)
constexpr int significand_offset = real48_bias + significand_bits - 1;
constexpr uint64_t significand_limit = uint64_t{1} << significand_bits;

int bit_length(uint64_t w)
{
    int n = 0;
    while (w) {
        ++n;
        w >>= 1;
    }
    return n;
}

// The magnitude w * 2^power (w not 0) brought to 40 significant bits. Only
// the first bit dropped decides: the format rounds by it alone, so bits below
// it, exact or not, never matter.
Real48 round_to_format(bool negative, uint64_t w, int power)
{
    int length = bit_length(w);
    uint64_t m;
    if (length <= significand_bits) {
        m = w << (significand_bits - length);
        power -= significand_bits - length;
    } else {
        int drop = length - significand_bits;
        bool first_dropped = (w >> (drop - 1)) & 1;
        m = (w >> drop) + (first_dropped ? 1 : 0);
        power += drop;
        if (m == significand_limit) {
            m >>= 1;
            power += 1;
        }
    }
    return Real48{negative, power + significand_offset, m};
}

int power_of(const Real48& x)
{
    return x.exponent - significand_offset;
}

// Decimal digits, least significant first, multiplied in place by a small
// factor: enough for the exact expansion of any value of the format.
using Digits = std::vector<uint8_t>;

void multiply_digits(Digits& d, unsigned factor)
{
    unsigned carry = 0;
    for (uint8_t& digit : d) {
        unsigned v = digit * factor + carry;
        digit = static_cast<uint8_t>(v % 10);
        carry = v / 10;
    }
    while (carry) {
        d.push_back(static_cast<uint8_t>(carry % 10));
        carry /= 10;
    }
}

} // namespace

Real48 real48_from_int32(int32_t value)
{
    if (value == 0)
        return {};
    bool negative = value < 0;
    // The magnitude of -2^31 is taken in unsigned arithmetic.
    uint64_t magnitude = negative ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    return round_to_format(negative, magnitude, 0);
}

Real48 real48_multiply(const Real48& a, const Real48& b)
{
    if (a.is_zero() || b.is_zero())
        return {};
    // The full product of two 40-bit significands has 79 or 80 bits. Its
    // 2^20 multiples are formed from 20-bit halves, which fit in 64 bits and
    // still hold far more than the 41 leading bits the rounding needs.
    constexpr uint64_t low_mask = (uint64_t{1} << 20) - 1;
    uint64_t a1 = a.significand >> 20, a0 = a.significand & low_mask;
    uint64_t b1 = b.significand >> 20, b0 = b.significand & low_mask;
    uint64_t product_over_2_20 = ((a1 * b1) << 20) + a1 * b0 + a0 * b1 + ((a0 * b0) >> 20);
    return round_to_format(a.negative != b.negative, product_over_2_20, power_of(a) + power_of(b) + 20);
}

Real48 real48_divide(const Real48& a, const Real48& b)
{
    if (a.is_zero())
        return {};
    // Long division, one quotient bit at a time: floor(a * 2^41 / b) for
    // significands a and b, which has 41 or 42 bits, so the first bit that
    // the rounding drops is a true bit of the quotient.
    uint64_t remainder = a.significand;
    uint64_t quotient = 0;
    for (int i = 0; i < significand_bits + 2; ++i) {
        quotient <<= 1;
        if (remainder >= b.significand) {
            remainder -= b.significand;
            quotient |= 1;
        }
        remainder <<= 1;
    }
    return round_to_format(a.negative != b.negative, quotient, power_of(a) - power_of(b) - (significand_bits + 1));
}

ExactDecimal exact_decimal(const Real48& x)
{
    ExactDecimal result;
    if (x.is_zero()) {
        result.digits = "0";
        return result;
    }
    result.negative = x.negative;
    Digits d;
    for (uint64_t m = x.significand; m; m /= 10)
        d.push_back(static_cast<uint8_t>(m % 10));
    // m * 2^p is m * 2^p for p >= 0, and m * 5^-p / 10^-p below: either way
    // a whole number of digits times a power of ten, with nothing lost.
    int power = power_of(x);
    int ten_power = 0;
    if (power >= 0) {
        for (int i = 0; i < power; ++i)
            multiply_digits(d, 2);
    } else {
        for (int i = 0; i < -power; ++i)
            multiply_digits(d, 5);
        ten_power = power;
    }
    result.exponent = static_cast<int>(d.size()) - 1 + ten_power;
    std::size_t lowest = 0;
    while (d[lowest] == 0)
        ++lowest;
    for (std::size_t i = d.size(); i > lowest; --i)
        result.digits.push_back(static_cast<char>('0' + d[i - 1]));
    return result;
}

std::string scientific_text(const Real48& x)
{
    if (x.is_zero())
        return " 0.0000000000E+00";
    ExactDecimal exact = exact_decimal(x);
    std::string digits = exact.digits.substr(0, 12);
    digits.resize(12, '0');
    int exponent = exact.exponent;

    bool round_up = digits[11] >= '5';
    digits.resize(11);
    if (round_up) {
        int i = 10;
        for (; i >= 0 && digits[static_cast<std::size_t>(i)] == '9'; --i)
            digits[static_cast<std::size_t>(i)] = '0';
        if (i >= 0) {
            ++digits[static_cast<std::size_t>(i)];
        } else {
            digits = "10000000000";
            ++exponent;
        }
    }

    std::string text;
    text += exact.negative ? '-' : ' ';
    text += digits[0];
    text += '.';
    text += digits.substr(1);
    text += 'E';
    text += exponent < 0 ? '-' : '+';
    int magnitude = exponent < 0 ? -exponent : exponent;
    // Two digits hold every exponent of the format (about 1e-39 to 1.7e38).
    text += static_cast<char>('0' + magnitude / 10 % 10);
    text += static_cast<char>('0' + magnitude % 10);
    return text;
}

} // namespace slicepcm
