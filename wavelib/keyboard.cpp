#include "keyboard.h"

#include <string_view>

#include "console.h"
#include "system/terminal.h"

namespace wave {

namespace {

constexpr uint8_t backspace = 8;
constexpr uint8_t delete_key = 127;

// The code of a key without a character, held for the call after its 0.
int pending_code = -1;

void act_on_break()
{
    if (!system::take_break())
        return;
    // Acted on once: a second Ctrl-C while the first is reported changes
    // nothing.
    set_break_check(nullptr);
    system::discard_typed_ahead();
    system::restore_terminal();
    write_unchecked("^C\r\n");
    exit_program(exit_break);
}

system::InputKey wait_for_key()
{
    for (;;) {
        act_on_break();
        flush_console();
        system::InputKey key = system::next_key();
        if (key.kind != system::InputKey::break_wait)
            return key;
    }
}

bool is_continuation(uint8_t b)
{
    return (b & 0xC0) == 0x80;
}

std::size_t utf8_length_from_lead(uint8_t b)
{
    if (b >= 0xC2 && b <= 0xDF)
        return 2;
    if (b >= 0xE0 && b <= 0xEF)
        return 3;
    if (b >= 0xF0 && b <= 0xF4)
        return 4;
    return 0;
}

uint32_t utf8_code_point(std::string_view s)
{
    static constexpr uint8_t lead_mask[] = {0, 0, 0x1F, 0x0F, 0x07};
    uint32_t cp = static_cast<uint8_t>(s[0]) & lead_mask[s.size()];
    for (std::size_t i = 1; i < s.size(); ++i)
        cp = (cp << 6) | (static_cast<uint8_t>(s[i]) & 0x3F);
    return cp;
}

// The characters a terminal shows two columns wide: Hangul Jamo, the CJK
// blocks with kana and ideographs, Hangul syllables, compatibility forms, the
// full-width forms and the wide emoji.
bool is_wide(uint32_t cp)
{
    struct Range {
        uint32_t first, last;
    };
    static constexpr Range wide[] = {
        {0x1100, 0x115F},   {0x2E80, 0x303E},   {0x3041, 0x33FF},   {0x3400, 0x4DBF},
        {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},   {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},
        {0xFE30, 0xFE4F},   {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},   {0x1F300, 0x1F64F},
        {0x1F900, 0x1F9FF}, {0x20000, 0x3FFFD},
    };
    for (const Range& r : wide)
        if (cp >= r.first && cp <= r.last)
            return true;
    return false;
}

bool is_sjis_lead(uint8_t b)
{
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

// 7Fh lies in the range too, but it is the Delete key and never reaches the
// line.
bool is_sjis_trail(uint8_t b)
{
    return b >= 0x40 && b <= 0xFC;
}

struct Character {
    std::size_t bytes;
    int columns;
};

// The last whole character of a non-empty line, read from its start as
// Shift_JIS, where only that tells lead and trail bytes apart: a lead byte
// with its trail is one character two columns wide, any other byte (ASCII,
// half-width katakana) one column.
Character last_shift_jis_character(std::string_view line)
{
    std::size_t i = 0, last = 0;
    while (i < line.size()) {
        last = i;
        bool double_byte = is_sjis_lead(static_cast<uint8_t>(line[i])) && i + 1 < line.size() &&
                           is_sjis_trail(static_cast<uint8_t>(line[i + 1]));
        i += double_byte ? 2 : 1;
    }
    std::size_t length = line.size() - last;
    return {length, static_cast<int>(length)};
}

// The last whole character as a terminal of the console's encoding shows it.
// A UTF-8 terminal sends UTF-8, so there the last bytes are taken as one
// UTF-8 character wherever they form one, and bytes that form none as
// Shift_JIS. A Shift_JIS console takes the line as Shift_JIS alone: é typed
// as C3h A9h is two half-width katakana there.
Character last_character(std::string_view line)
{
    if (text_encoding(OutputStream::standard_output) == TextEncoding::utf8) {
        std::size_t continuations = 0;
        while (continuations < 3 && continuations < line.size() &&
               is_continuation(static_cast<uint8_t>(line[line.size() - 1 - continuations])))
            ++continuations;
        if (continuations > 0 && continuations < line.size()) {
            std::size_t length = continuations + 1;
            std::string_view tail = line.substr(line.size() - length);
            if (utf8_length_from_lead(static_cast<uint8_t>(tail[0])) == length)
                return {length, is_wide(utf8_code_point(tail)) ? 2 : 1};
        }
    }
    return last_shift_jis_character(line);
}

// Steps back over the columns, blanks them and steps back again.
void erase_columns(int columns)
{
    if (columns <= 0)
        return;
    std::string erase;
    erase.append(static_cast<std::size_t>(columns), '\b');
    erase.append(static_cast<std::size_t>(columns), ' ');
    erase.append(static_cast<std::size_t>(columns), '\b');
    write_text(erase);
}

void remove_last_character(std::string& line)
{
    Character c = last_character(line);
    line.resize(line.size() - c.bytes);
    erase_columns(c.columns);
}

void clear_line(std::string& line)
{
    int columns = 0;
    while (!line.empty()) {
        Character c = last_character(line);
        line.resize(line.size() - c.bytes);
        columns += c.columns;
    }
    erase_columns(columns);
}

} // namespace

void catch_keyboard_break()
{
    system::catch_break();
    set_break_check(act_on_break);
}

uint8_t read_key()
{
    if (pending_code >= 0) {
        act_on_break();
        auto code = static_cast<uint8_t>(pending_code);
        pending_code = -1;
        return code;
    }
    system::InputKey key = wait_for_key();
    if (key.kind == system::InputKey::no_character) {
        pending_code = key.code;
        return 0;
    }
    return key.code;
}

std::string read_line()
{
    // A code left over from read_key belongs to a key already answered.
    pending_code = -1;
    std::string line;
    for (;;) {
        system::InputKey key = wait_for_key();
        if (key.kind == system::InputKey::no_character)
            continue;
        uint8_t c = key.code;
        if (c == system::key_enter) {
            end_line();
            return line;
        }
        if (c == backspace || c == delete_key) {
            if (!line.empty())
                remove_last_character(line);
            continue;
        }
        if (c == system::key_escape) {
            clear_line(line);
            continue;
        }
        if (c < 0x20 || line.size() >= max_line_bytes)
            continue;
        line.push_back(static_cast<char>(c));
        write_text(std::string_view(&line.back(), 1));
    }
}

} // namespace wave
