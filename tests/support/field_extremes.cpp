/*
 * Turns one base header into a list of named variants by pairing a table of pointers to members
 * with a table of values. Each variant starts from a new copy of the base, so no change carries
 * over to the next. Where the base already holds a value, that entry equals the base.
 */
#include "field_extremes.h"

#include <cstdint>
#include <utility>

// Gives 31 entries: five 32-bit fields with three values each, then four 16-bit fields with four
// each.
std::vector<FieldExtreme> number_extremes(const HeaderFields& base)
{
    std::vector<FieldExtreme> out;
    struct Field32 {
        const char* name;
        uint32_t HeaderFields::*field;
        bool checked;
    };
    // The flag belongs to the field, not to the value, so it is the same for all entries of one
    // field.
    const Field32 fields32[] = {
        {"RiffSize", &HeaderFields::riff_size, true},     {"FmtSize", &HeaderFields::fmt_size, false},
        {"SampleRate", &HeaderFields::sample_rate, true}, {"ByteRate", &HeaderFields::byte_rate, true},
        {"DataSize", &HeaderFields::data_size, true},
    };
    // The last two are neighbours on either side of the signed limit: 80000000h is negative when
    // read as a signed number.
    const std::pair<const char*, uint32_t> values32[] = {{"0", 0}, {"7FFFFFFF", 0x7FFFFFFFu}, {"80000000", 0x80000000u}};
    for (const Field32& f : fields32) {
        for (auto [label, value] : values32) {
            HeaderFields h = base;
            h.*f.field = value;
            out.push_back({std::string(f.name) + "At" + label, h, f.checked});
        }
    }
    struct Field16 {
        const char* name;
        uint16_t HeaderFields::*field;
        bool checked;
    };
    const Field16 fields16[] = {
        {"FormatTag", &HeaderFields::format_tag, false},
        {"Channels", &HeaderFields::channels, true},
        {"BlockAlign", &HeaderFields::block_align, false},
        {"BitsPerSample", &HeaderFields::bits_per_sample, true},
    };
    // The same boundary for 16 bits, plus FFFFh, which is the largest unsigned value and -1 when
    // signed.
    const std::pair<const char*, uint16_t> values16[] = {{"0", 0}, {"7FFF", 0x7FFF}, {"8000", 0x8000}, {"FFFF", 0xFFFF}};
    for (const Field16& f : fields16) {
        for (auto [label, value] : values16) {
            HeaderFields h = base;
            h.*f.field = value;
            out.push_back({std::string(f.name) + "At" + label, h, f.checked});
        }
    }
    return out;
}

std::vector<FieldExtreme> tag_extremes(const HeaderFields& base)
{
    std::vector<FieldExtreme> out;
    const std::pair<const char*, std::string HeaderFields::*> tags[] = {
        {"RiffTag", &HeaderFields::riff_tag},
        {"WaveTag", &HeaderFields::wave_tag},
        {"FmtTag", &HeaderFields::fmt_tag},
        {"DataTag", &HeaderFields::data_tag},
    };
    // The bytes stand in little-endian order, so 7FFFFFFFh ends in 7F. Values with zero bytes need
    // an explicit length, since a plain literal would be cut at the first NUL.
    const std::pair<const char*, std::string> tag_values[] = {
        {"0", std::string(4, '\0')}, {"7FFFFFFF", "\xFF\xFF\xFF\x7F"}, {"80000000", std::string("\0\0\0\x80", 4)}};
    for (auto [tag_name, tag] : tags) {
        for (const auto& [label, value] : tag_values) {
            HeaderFields h = base;
            h.*tag = value;
            out.push_back({std::string(tag_name) + "At" + label, h, true});
        }
    }
    return out;
}
