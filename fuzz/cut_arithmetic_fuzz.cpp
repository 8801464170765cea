// The cutter's count of bytes for any time and byte rate, the byte range
// that count selects in a source of any size, and the cut to the integer
// part on any text.
//
// Input: the time, the byte rate and the source's size, 4 bytes each,
// little-endian (a size not given is 44 plus the count); the rest of the
// input is a text for integer_part_text.
//
// The count is checked against what it must be, worked out exactly in 64-bit
// integers. With p = |time| * |byte_rate|, F = p div 100 and m = p mod 100,
// the product that the 48-bit format forms lies within 0.004 of p / 100
// (two roundings of at most 2^-40 each, at most 2^31 in size). Rounded to 11
// significant digits, a product of 10 integer digits keeps one decimal and a
// smaller one at least two, so:
//   - below 10^9, or with m up to 94, the integer part is F;
//   - from 10^9 on with m of 96 or more, the decimal rounds up and carries:
//     F + 1;
//   - from 10^9 on with m exactly 95, either, depending on the rounding;
// and the count is that integer part when it is at most 2147483647, else 0,
// with the sign of time * byte_rate. For a byte rate that is a multiple of 25
// m is a multiple of 25, so the count is F whenever F fits.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "cut_arithmetic.h"
#include "cut_plan.h"
#include "fuzz_entry.h"
#include "le_bytes.h"
#include "real48.h"
#include "wave_header.h"

namespace {

constexpr int64_t int32_max = 2147483647;

int32_t fuzz_time = 0;
int32_t fuzz_byte_rate = 0;

[[noreturn]] void fail(const char* what, int64_t got, int64_t expected)
{
    std::fprintf(stderr, "invariant broken: %s: time %d, byte_rate %d: count %lld, expected %lld\n", what,
                 fuzz_time, fuzz_byte_rate, static_cast<long long>(got), static_cast<long long>(expected));
    std::abort();
}

int64_t magnitude(int32_t v)
{
    return v < 0 ? -int64_t{v} : int64_t{v};
}

// What the count may be: low, or high when the rounding may go either way.
struct Expected {
    int64_t low;
    int64_t high;
};

int64_t fitted(int64_t count)
{
    return count > int32_max ? 0 : count;
}

Expected expected_count(int32_t time, int32_t byte_rate)
{
    int64_t product = magnitude(time) * magnitude(byte_rate);  // at most 2^62
    int64_t whole = product / 100;
    int64_t hundredths = product % 100;
    int64_t low = whole;
    int64_t high = whole;
    if (whole >= 1000000000) {
        if (hundredths >= 96)
            low = high = whole + 1;
        else if (hundredths == 95)
            high = whole + 1;
    }
    low = fitted(low);
    high = fitted(high);
    if ((time < 0) != (byte_rate < 0)) {
        low = -low;
        high = -high;
    }
    return {low, high};
}

// The count as the 48-bit format and the width-17 text make it, modelled
// here on 128-bit integers: a positive value is m * 2^e with m below 2^40.
using u128 = unsigned __int128;

struct Binary {
    u128 m = 0;
    int e = 0;
};

int bit_length(u128 v)
{
    int n = 0;
    for (; v != 0; v >>= 1)
        ++n;
    return n;
}

// v * 2^e to 40 significant bits, by the first bit dropped.
Binary round_40(u128 v, int e)
{
    int n = bit_length(v);
    if (n <= 40)
        return {v, e};
    int shift = n - 40;
    u128 m = (v >> shift) + ((v >> (shift - 1)) & 1);
    e += shift;
    if (m >> 40) {
        m >>= 1;
        ++e;
    }
    return {m, e};
}

u128 power_of_ten(int p)
{
    u128 v = 1;
    while (p-- > 0)
        v *= 10;
    return v;
}

// floor(m * 2^e * 10^p); every value met here stays below 2^110.
u128 floor_scaled(const Binary& x, int p)
{
    u128 numerator = x.m * (p > 0 ? power_of_ten(p) : 1);
    u128 denominator = p < 0 ? power_of_ten(-p) : 1;
    if (x.e >= 0)
        numerator <<= x.e;
    else
        denominator <<= -x.e;
    return numerator / denominator;
}

int64_t modelled_count(int32_t time, int32_t byte_rate)
{
    u128 t = static_cast<u128>(magnitude(time));
    u128 r = static_cast<u128>(magnitude(byte_rate));
    if (t == 0 || r == 0)
        return 0;
    // 48 bits behind the point leave more than 40 significant bits of any
    // rate / 100, so the first dropped bit is among them.
    Binary per_hundredth = round_40((r << 48) / 100, -48);
    Binary x = round_40(t * per_hundredth.m, per_hundredth.e);

    int exponent = 19;
    while (floor_scaled(x, -exponent) == 0)
        --exponent;
    u128 twelve_digits = floor_scaled(x, 11 - exponent);
    u128 eleven_digits = twelve_digits / 10 + (twelve_digits % 10 >= 5 ? 1 : 0);
    if (eleven_digits == power_of_ten(11)) {
        eleven_digits = power_of_ten(10);
        ++exponent;
    }
    // Below 1 the text has no "+", and from 10^10 on its integer part does
    // not parse: both give 0.
    if (exponent < 0 || exponent >= 10)
        return 0;
    int64_t count = fitted(static_cast<int64_t>(eleven_digits / power_of_ten(10 - exponent)));
    return (time < 0) != (byte_rate < 0) ? -count : count;
}

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// Sign, digit, ".", ten digits, "E", exponent sign, two exponent digits.
bool is_width_17_text(const std::string& s)
{
    if (s.size() != 17 || (s[0] != ' ' && s[0] != '-') || !is_digit(s[1]) || s[2] != '.' || s[13] != 'E' ||
        (s[14] != '+' && s[14] != '-') || !is_digit(s[15]) || !is_digit(s[16]))
        return false;
    for (std::size_t i = 3; i < 13; ++i)
        if (!is_digit(s[i]))
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    if (size < 8)
        return 0;
    fuzz_time = wave::get_i32(data);
    fuzz_byte_rate = wave::get_i32(data + 4);
    wave::header.byte_rate = fuzz_byte_rate;
    int32_t count = slicepcm::time_to_bytes(fuzz_time);

    int64_t product = magnitude(fuzz_time) * magnitude(fuzz_byte_rate);
    if (fuzz_time >= 0 && fuzz_byte_rate >= 0) {
        if (count < 0)
            fail("negative count", count, 0);
        if (fuzz_byte_rate % 25 == 0 && product / 100 <= int32_max && count != product / 100)
            fail("count for a byte rate that is a multiple of 25", count, product / 100);
        if (product / 100 > int32_max && count != 0)
            fail("count for a product beyond 2147483647", count, 0);
    }
    Expected expected = expected_count(fuzz_time, fuzz_byte_rate);
    if (count != expected.low && count != expected.high)
        fail("count", count, expected.low);
    int64_t modelled = modelled_count(fuzz_time, fuzz_byte_rate);
    if (count != modelled)
        fail("count against the model of the 48-bit format", count, modelled);

    slicepcm::Real48 x = slicepcm::real48_multiply(
        slicepcm::real48_from_int32(fuzz_time),
        slicepcm::real48_divide(slicepcm::real48_from_int32(fuzz_byte_rate), slicepcm::real48_from_int32(100)));
    std::string text = slicepcm::scientific_text(x);
    if (!is_width_17_text(text) || (text[1] == '0') != x.is_zero())
        fail(("scientific text \"" + text + "\"").c_str(), count, expected.low);

    // A count that fits the source selects bytes of its sample data and no
    // others, and as many as the mode says.
    // The source's length is unsigned, up to 4 GiB - 1.
    int64_t source_size = size >= 12 ? int64_t{wave::get_u32(data + 8)} : int64_t{count} + 44;
    if (slicepcm::cut_fits(count, source_size)) {
        if (count < 0 || int64_t{count} + 44 > source_size)
            fail("cut_fits for a count that does not fit", count, source_size);
        for (auto mode : {slicepcm::cut_tail, slicepcm::cut_head, slicepcm::keep_head, slicepcm::keep_tail}) {
            slicepcm::ByteRange range = slicepcm::byte_range(mode, count, source_size);
            bool keeps = mode == slicepcm::keep_head || mode == slicepcm::keep_tail;
            int64_t expected_length = keeps ? count : source_size - 44 - count;
            if (range.offset < 44 || range.count != expected_length || range.offset + range.count > source_size)
                fail("byte range outside the sample data or of the wrong length", range.offset, range.count);
        }
    } else if (count >= 0 && int64_t{count} + 44 <= source_size) {
        fail("cut_fits refuses a count that fits", count, source_size);
    }

    std::string_view rest;
    if (size > 12)
        rest = std::string_view(reinterpret_cast<const char*>(data + 12), size - 12);
    std::string cut = slicepcm::integer_part_text(rest);
    if (cut.size() > rest.size())
        fail("integer_part_text longer than its text", static_cast<int64_t>(cut.size()),
             static_cast<int64_t>(rest.size()));
    if (rest.find('+') == std::string_view::npos && cut != rest)
        fail("integer_part_text changed a text without \"+\"", static_cast<int64_t>(cut.size()),
             static_cast<int64_t>(rest.size()));
    return 0;
}
