#include "keyboard.h"

#include <optional>
#include <string_view>
#include <vector>

#include "console.h"
#include "system/encoding.h"
#include "system/terminal.h"
#include "text.h"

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

// The encoding the keys come in, decided at the first line.
TextEncoding keys_encoding()
{
    static std::optional<TextEncoding> decided;
    if (!decided)
        decided = system::keyboard_encoding();
    return *decided;
}

// One character of the line: its bytes and the columns it takes on the screen.
struct Character {
    std::size_t bytes;
    int columns;
};

// The typed line as the screen shows it. Every character is known where it
// begins from the moment it is shown, in the encoding of the keys, so that
// taking one back never reads the bytes again in another way. The bytes of a
// character not yet whole are held unseen until it is whole or can no
// longer be.
struct TypedLine {
    std::string bytes;
    std::vector<Character> characters;
    std::string unfinished;
};

void show(TypedLine& line, std::string_view bytes, int columns)
{
    if (line.bytes.size() + bytes.size() > max_line_bytes)
        return;
    line.bytes.append(bytes);
    line.characters.push_back({bytes.size(), columns});
    write_text(bytes);
}

// A byte that can begin no character, or belongs to one that can no longer
// be whole, is shown on a terminal as "?", one character one column wide:
// the terminal would show it in its own way, which Backspace could not
// follow. A pipe or a file gets the byte as it was typed, and so does the
// line: whoever reads them reads bytes, not a screen.
void show_unformed_byte(TypedLine& line, char byte)
{
    show(line, console_is_terminal() ? std::string_view("?") : std::string_view(&byte, 1), 1);
}

// A control character (in UTF-8 the C1 controls) and one that takes no
// column of its own (a combining mark, which no Backspace could take off
// the character before it) are shown as "?".
void add_byte(TypedLine& line, uint8_t byte)
{
    const TextEncoding encoding = keys_encoding();
    line.unfinished.push_back(static_cast<char>(byte));
    while (!line.unfinished.empty()) {
        CharacterStart c = character_start(line.unfinished, encoding);
        if (c.kind == CharacterStart::unfinished)
            return;
        if (c.kind == CharacterStart::invalid) {
            show_unformed_byte(line, line.unfinished[0]);
            line.unfinished.erase(0, 1);
            continue;
        }
        int columns = encoding == TextEncoding::utf8 ? code_point_columns(c.code) : static_cast<int>(c.length);
        if (columns == 0 || is_control_character(c.code, encoding))
            show(line, "?", 1);
        else
            show(line, std::string_view(line.unfinished).substr(0, c.length), columns);
        line.unfinished.erase(0, c.length);
    }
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

void remove_last_character(TypedLine& line)
{
    if (line.characters.empty())
        return;
    Character c = line.characters.back();
    line.characters.pop_back();
    line.bytes.resize(line.bytes.size() - c.bytes);
    erase_columns(c.columns);
}

void clear_line(TypedLine& line)
{
    int columns = 0;
    for (const Character& c : line.characters)
        columns += c.columns;
    line.characters.clear();
    line.bytes.clear();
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
    TypedLine line;
    for (;;) {
        system::InputKey key = wait_for_key();
        if (key.kind == system::InputKey::no_character)
            continue;
        uint8_t c = key.code;
        if (c >= 0x20 && c != delete_key) {
            add_byte(line, c);
            continue;
        }
        // A character not yet whole was never shown. Enter keeps its bytes
        // in the line, each a byte that forms no character, so that a lead
        // byte typed last still stands in the way of a number ("22050" and a
        // lone lead byte is no rate); the keys that edit the line drop it,
        // and the other control bytes are ignored.
        if (c == system::key_enter) {
            for (char unformed : line.unfinished)
                show_unformed_byte(line, unformed);
            end_line();
            return line.bytes;
        }
        if (c == backspace || c == delete_key) {
            if (line.unfinished.empty())
                remove_last_character(line);
            line.unfinished.clear();
        } else if (c == system::key_escape) {
            line.unfinished.clear();
            clear_line(line);
        }
    }
}

} // namespace wave
