/*
 * Parses numbers and handles text that may be UTF-8 or Shift_JIS. The decoders look at the first
 * character of a byte string and give its kind, length and code; the callers loop, cutting that
 * length off the front until nothing is left. Width counting and name cleaning step over a
 * malformed byte singly, so bad input still ends the loop. For a UTF-8 terminal, a name that is
 * valid only as Shift_JIS is converted through the code page tables. No state is kept between
 * calls.
 */
#include "text.h"

#include "unicode_tables.h"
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

// Takes leading spaces, one optional sign, then decimal digits or '$' with hexadecimal ones, and
// these must run to the end: a trailing space fails. A failure returns 0 like a real zero, so only
// error_position tells them apart: 0 for success, else the one-based place of the fault.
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
        // Checked after each digit, so magnitude stays below 2^36 and the 64-bit sum cannot
        // overflow. The limit applies before the sign: "-2147483648" is refused at its last digit,
        // position 11.
        if (magnitude > limit)
            return parse_failed(i, error_position);
    }
    // Reached without a digit only when the text ran out, as with "", "-" or "$"; the position is
    // then one past the end, 2 for "$".
    if (i == first_digit)
        return parse_failed(i, error_position);
    if (error_position)
        *error_position = 0;
    // The bit pattern is kept, so "$FFFFFFFF" becomes -1.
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

// Needs at least one byte, which character_start checks first. A pair's code holds the lead in the
// high byte: 82 A0 gives 0x82A0.
CharacterStart sjis_character(std::string_view bytes)
{
    auto b = static_cast<unsigned char>(bytes[0]);
    if (b < 0x80 || (b >= 0xA1 && b <= 0xDF))
        return {CharacterStart::whole, 1, b};
    if (!is_sjis_lead(b))
        return {};
    if (bytes.size() < 2)
        return {CharacterStart::unfinished, 1, 0};
    auto trail = static_cast<unsigned char>(bytes[1]);
    if (!is_sjis_trail(trail))
        return {};
    return {CharacterStart::whole, 2, static_cast<uint32_t>(b) << 8 | trail};
}

// A well-formed sequence only: no stray continuation byte, overlong or
// surrogate form, or value past U+10FFFF. The second byte's range depends on
// the lead, so that a sequence that can never be whole is known at once.
CharacterStart utf8_character(std::string_view bytes)
{
    auto b = static_cast<unsigned char>(bytes[0]);
    if (b < 0x80)
        return {CharacterStart::whole, 1, b};
    std::size_t length;
    uint32_t code;
    unsigned char second_low = 0x80, second_high = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
        length = 2, code = b & 0x1Fu;
    } else if (b >= 0xE0 && b <= 0xEF) {
        length = 3, code = b & 0x0Fu;
        // E0 9F BF would be U+07FF, which two bytes already hold, and ED A0 80 would be the
        // surrogate U+D800.
        if (b == 0xE0)
            second_low = 0xA0;
        else if (b == 0xED)
            second_high = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        length = 4, code = b & 0x07u;
        if (b == 0xF0)
            second_low = 0x90;
        else if (b == 0xF4)
            second_high = 0x8F;
    } else {
        return {};
    }
    for (std::size_t i = 1; i < length; ++i) {
        if (i >= bytes.size())
            return {CharacterStart::unfinished, bytes.size(), 0};
        auto c = static_cast<unsigned char>(bytes[i]);
        unsigned char low = i == 1 ? second_low : 0x80, high = i == 1 ? second_high : 0xBF;
        if (c < low || c > high)
            return {};
        // Each continuation byte adds six bits: E3 81 82 goes from 3 to 0xC1 to 0x3042.
        code = code << 6 | (c & 0x3Fu);
    }
    return {CharacterStart::whole, length, code};
}

// Binary search over the half-open span from low to high. The ranges must be sorted and must not
// overlap; first and last both belong to a range.
bool in_ranges(uint32_t code, const unicode_tables::CodeRange* ranges, std::size_t count)
{
    std::size_t low = 0, high = count;
    while (low < high) {
        std::size_t mid = low + (high - low) / 2;
        if (code > ranges[mid].last)
            low = mid + 1;
        else if (code < ranges[mid].first)
            high = mid;
        else
            return true;
    }
    return false;
}

// Three bytes are the longest form written, so code must not exceed 0xFFFF.
void append_utf8(std::string& out, uint32_t code)
{
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | code >> 6));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xE0 | code >> 12));
        out.push_back(static_cast<char>(0x80 | (code >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

// The Unicode character of a whole Shift_JIS character, 0 when code page 932
// has none.
uint32_t unicode_of_sjis(uint32_t code)
{
    if (code < 0x80)
        return code;
    // Byte 0xB1 gives U+FF71.
    if (code <= 0xFF)
        return 0xFF61 + (code - 0xA1); // half-width katakana
    // Rows are numbered from 1, so that 0 can mean a lead byte without characters.
    uint8_t row = unicode_tables::cp932_row_of_lead[code >> 8];
    if (row == 0)
        return 0;
    unsigned trail = code & 0xFF;
    // No trail byte is 0x7F, so the columns close that gap: 0x7E is column 62 and 0x80 column 63.
    return unicode_tables::cp932_rows[row - 1][trail < 0x80 ? trail - 0x40 : trail - 0x41];
}

bool is_whole(std::string_view text, TextEncoding encoding)
{
    while (!text.empty()) {
        CharacterStart c = character_start(text, encoding);
        if (c.kind != CharacterStart::whole)
            return false;
        text.remove_prefix(c.length);
    }
    return true;
}

} // namespace

CharacterStart character_start(std::string_view bytes, TextEncoding encoding)
{
    if (bytes.empty())
        return {CharacterStart::unfinished, 0, 0};
    return encoding == TextEncoding::utf8 ? utf8_character(bytes) : sjis_character(bytes);
}

bool is_control_character(uint32_t code, TextEncoding encoding)
{
    // The range 0x80 to 0x9F holds control characters in Unicode only; in Shift_JIS these byte
    // values are mostly leads.
    return code < 0x20 || code == 0x7F || (encoding == TextEncoding::utf8 && code >= 0x80 && code <= 0x9F);
}

int code_point_columns(uint32_t code)
{
    if (in_ranges(code, unicode_tables::zero_width_ranges, unicode_tables::zero_width_ranges_count))
        return 0;
    if (in_ranges(code, unicode_tables::wide_ranges, unicode_tables::wide_ranges_count))
        return 2;
    return 1;
}

std::size_t display_columns(std::string_view text, TextEncoding encoding)
{
    // In Shift_JIS a one-byte character takes one column and a two-byte one two, so the byte count
    // is the width.
    if (encoding == TextEncoding::shift_jis)
        return text.size();
    std::size_t columns = 0;
    while (!text.empty()) {
        CharacterStart c = utf8_character(text);
        if (c.kind != CharacterStart::whole) {
            // One column for a malformed byte, matching the single '?' that printable_name puts
            // there.
            ++columns;
            text.remove_prefix(1);
            continue;
        }
        columns += static_cast<std::size_t>(code_point_columns(c.code));
        text.remove_prefix(c.length);
    }
    return columns;
}

std::string printable_name(std::string_view name, TextEncoding encoding)
{
    std::string shown;
    shown.reserve(name.size());
    while (!name.empty()) {
        CharacterStart c = character_start(name, encoding);
        if (c.kind != CharacterStart::whole || is_control_character(c.code, encoding)) {
            shown.push_back('?');
            // A whole control character goes as one '?', even if it has two bytes, as U+0085 has.
            // After a malformed byte, decoding resumes at the very next one.
            name.remove_prefix(c.kind == CharacterStart::whole ? c.length : 1);
            continue;
        }
        shown.append(name.substr(0, c.length));
        name.remove_prefix(c.length);
    }
    return shown;
}

std::string terminal_name(std::string_view name, TextEncoding encoding)
{
    // UTF-8 is tried first, so a name valid in both encodings is not converted. One valid in
    // neither is left to printable_name.
    if (encoding == TextEncoding::shift_jis || is_whole(name, TextEncoding::utf8) ||
        !is_whole(name, TextEncoding::shift_jis))
        return printable_name(name, encoding);
    std::string shown;
    while (!name.empty()) {
        // is_whole has already passed the entire name, so each character here is whole and its
        // length is at least 1.
        CharacterStart c = sjis_character(name);
        uint32_t code = unicode_of_sjis(c.code);
        if (code == 0 || is_control_character(code, TextEncoding::utf8))
            shown.push_back('?');
        else
            append_utf8(shown, code);
        name.remove_prefix(c.length);
    }
    return shown;
}

} // namespace wave
