#include "text.h"

#include "wrap_arith.h"

namespace wave {

std::string upper_case(std::string_view s)
{
    std::string copy(s);
    for (char& c : copy)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 0x20);
    return copy;
}

namespace {

int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

int decimal_digit(char c)
{
    return (c >= '0' && c <= '9') ? c - '0' : -1;
}

int32_t parse_failed(std::size_t index, int* error_position)
{
    if (error_position)
        *error_position = static_cast<int>(index) + 1;
    return 0;
}

} // namespace

int32_t parse_long(std::string_view text, int* error_position)
{
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    bool hex = i < text.size() && text[i] == '$';
    if (hex)
        ++i;
    // A hexadecimal number is a bit pattern of at most 32 bits; a decimal one
    // a magnitude of at most 2147483647.
    const uint64_t limit = hex ? 0xFFFFFFFFu : 0x7FFFFFFFu;
    const unsigned base = hex ? 16 : 10;
    uint64_t magnitude = 0;
    std::size_t first_digit = i;
    for (; i < text.size(); ++i) {
        int d = hex ? hex_digit(text[i]) : decimal_digit(text[i]);
        if (d < 0)
            return parse_failed(i, error_position);
        magnitude = magnitude * base + static_cast<unsigned>(d);
        if (magnitude > limit)
            return parse_failed(i, error_position);
    }
    if (i == first_digit)
        return parse_failed(i, error_position);
    if (error_position)
        *error_position = 0;
    int32_t value = static_cast<int32_t>(static_cast<uint32_t>(magnitude));
    return negative ? wrap_neg(value) : value;
}

std::string printable_name(std::string_view name)
{
    std::string shown(name);
    for (char& c : shown)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '?';
    return shown;
}

} // namespace wave
