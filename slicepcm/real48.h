// The 6-byte binary floating-point format in which the cutter turns a time
// into a byte count, and its width-17 scientific text.
//
//   bits 0-7    exponent e, biased by 129; e = 0 is the value 0
//   bits 8-46   39 fraction bits f behind an implicit leading 1
//   bit  47     sign
//
//   value = +/-(1 + f / 2^39) * 2^(e - 129), 40 significant bits
//
// Everything here is integer arithmetic of stated width, so the count that a
// time gives is the same on every machine and never depends on how a host's
// double happens to round.
#pragma once

#include <cstdint>
#include <string>

namespace slicepcm {

struct Real48 {
    bool negative = false;
    // The biased exponent; 0 for the value 0. Kept as an int so that a
    // product or quotient outside the 8-bit range cannot wrap silently; the
    // values of a cut (at most about 4.6e16, at least 0.01) stay far inside.
    int exponent = 0;
    // The 40 significant bits with the leading 1 present (bit 39), 0 for the
    // value 0.
    uint64_t significand = 0;

    bool is_zero() const { return exponent == 0; }
    bool operator==(const Real48&) const = default;
};

constexpr int real48_bias = 129;
constexpr int significand_bits = 40;

// Exact: every 32-bit integer has at most 32 significant bits.
Real48 real48_from_int32(int32_t value);

// Rounded to 40 significant bits by the first bit dropped: 1 rounds the
// magnitude up, 0 cuts. No further bits are looked at.
Real48 real48_multiply(const Real48& a, const Real48& b);
Real48 real48_divide(const Real48& a, const Real48& b); // b must not be 0

// The value as an exact decimal: digits without leading or trailing zeros
// ("0" for the value 0) and the power of ten of the first digit, so that
// 661.5 gives "6615" and 2.
struct ExactDecimal {
    bool negative = false;
    std::string digits;
    int exponent = 0;
};
ExactDecimal exact_decimal(const Real48& x);

// The 17-character scientific text: sign (blank or "-"), one digit, ".", ten
// digits, "E", exponent sign, two exponent digits. The digits are the first
// 12 significant decimal digits of the exact value, cut, then rounded to 11
// by the twelfth (5 or more rounds up, carrying leftwards; a carry out of
// the first digit gives "1" and zeros and raises the exponent).
std::string scientific_text(const Real48& x);

} // namespace slicepcm
