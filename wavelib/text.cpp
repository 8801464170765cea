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

namespace {

bool is_sjis_lead(unsigned char b)
{
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

bool is_sjis_trail(unsigned char b)
{
    return b >= 0x40 && b <= 0xFC && b != 0x7F;
}

// The length of the whole Shift_JIS character at the start of text, 0 when
// its first byte begins none: an ASCII or half-width katakana byte, or a lead
// byte with its trail byte.
std::size_t sjis_character(std::string_view text)
{
    auto b = static_cast<unsigned char>(text[0]);
    if (b < 0x80 || (b >= 0xA1 && b <= 0xDF))
        return 1;
    if (is_sjis_lead(b) && text.size() >= 2 && is_sjis_trail(static_cast<unsigned char>(text[1])))
        return 2;
    return 0;
}

// The length of the well-formed UTF-8 sequence at the start of text, 0 when
// there is none there (a stray continuation byte, a truncated, overlong or
// surrogate form, or a value past U+10FFFF); code receives its value.
std::size_t utf8_character(std::string_view text, uint32_t& code)
{
    auto b = static_cast<unsigned char>(text[0]);
    std::size_t length;
    uint32_t lowest;
    if (b < 0x80) {
        code = b;
        return 1;
    } else if (b >= 0xC2 && b <= 0xDF) {
        length = 2, lowest = 0x80, code = b & 0x1Fu;
    } else if (b >= 0xE0 && b <= 0xEF) {
        length = 3, lowest = 0x800, code = b & 0x0Fu;
    } else if (b >= 0xF0 && b <= 0xF4) {
        length = 4, lowest = 0x10000, code = b & 0x07u;
    } else {
        return 0;
    }
    if (text.size() < length)
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if ((c & 0xC0) != 0x80)
            return 0;
        code = code << 6 | (c & 0x3Fu);
    }
    if (code < lowest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

bool is_control(uint32_t code)
{
    return code < 0x20 || (code >= 0x7F && code <= 0x9F);
}

} // namespace

std::string printable_name(std::string_view name, TextEncoding encoding)
{
    std::string shown;
    shown.reserve(name.size());
    while (!name.empty()) {
        uint32_t code = 0;
        std::size_t length;
        if (encoding == TextEncoding::utf8) {
            length = utf8_character(name, code);
        } else {
            length = sjis_character(name);
            code = length == 1 ? static_cast<unsigned char>(name[0]) : 0xFFFF;
        }
        if (length == 0 || is_control(code)) {
            shown.push_back('?');
            length = length == 0 ? 1 : length;
        } else {
            shown.append(name.substr(0, length));
        }
        name.remove_prefix(length);
    }
    return shown;
}

} // namespace wave
