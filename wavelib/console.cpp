#include "console.h"

#include <cstdlib>
#include <optional>
#include <string>

#include "library_texts.h"
#include "system/encoding.h"
#include "system/standard_error.h"
#include "system/standard_output.h"
#include "system/terminal.h"

namespace wave {

namespace {

constexpr std::size_t flush_threshold = 32768;

std::string pending;
void (*break_check)() = nullptr;
bool stdout_prepared = false;
std::optional<TextEncoding> decided_encoding[2];
// The stream the console's text goes to, whose encoding its texts take.
OutputStream console_stream = OutputStream::standard_output;
// Set where neither standard stream may take the console's text.
bool console_kept_off = false;

// Standard error is kept free and standard output is not: the lines meant
// for standard error go to the console.
bool error_lines_on_console()
{
    return system::standard_error_kept_off() && !console_kept_off && console_stream == OutputStream::standard_output;
}

void check_break()
{
    if (break_check)
        break_check();
}

// Leaves the break check out, so that write_unchecked can be called from within that check without
// starting it again.
void append(std::string_view bytes)
{
    if (!stdout_prepared) {
        system::prepare_stdout();
        stdout_prepared = true;
    }
    pending.append(bytes);
    // Tested after the append, so a piece is never split: 32767 bytes held and 2 added go out
    // together as 32769.
    if (pending.size() >= flush_threshold)
        flush_console();
}

} // namespace

void write_text(std::string_view bytes)
{
    check_break();
    append(bytes);
}

void write_text(ProgramText text)
{
    write_text(console_form(text));
}

TextEncoding console_encoding()
{
    return text_encoding(console_stream);
}

std::string_view console_form(ProgramText text)
{
    return text.in(text_encoding(console_stream));
}

std::string_view error_form(ProgramText text)
{
    return text.in(error_encoding());
}

TextEncoding error_encoding()
{
    return error_lines_on_console() ? console_encoding() : text_encoding(OutputStream::standard_error);
}

bool error_stream_is_terminal()
{
    return error_lines_on_console() ? console_is_terminal() : system::standard_error_is_terminal();
}

void write_number(int64_t number)
{
    write_text(std::to_string(number));
}

void end_line()
{
    write_text("\r\n");
}

void flush_console()
{
    if (console_kept_off)
        pending.clear();
    if (pending.empty())
        return;
    std::string out;
    out.swap(pending);
    system::write_stdout(out.data(), out.size());
}

bool console_is_terminal()
{
    return system::console_is_terminal();
}

void keep_streams_free(bool output, bool error)
{
    if (error)
        system::keep_off_standard_error();
    if (output && console_stream == OutputStream::standard_output) {
        console_stream = OutputStream::standard_error;
        system::send_console_to_standard_error();
    }
    if (console_stream == OutputStream::standard_error && system::standard_error_kept_off())
        console_kept_off = true;
}

void write_unchecked(std::string_view bytes)
{
    append(bytes);
    flush_console();
}

void exit_program(int code)
{
    check_break();
    flush_console();
    // Started from Explorer, the window would close before its last screen
    // (a usage screen, a listing, a verdict, an error) could be read. After
    // a break the user has asked for the end; a break during the wait is
    // acted on at once.
    if (code != exit_break && system::console_closes_at_end() && console_is_terminal()) {
        write_text(texts::press_any_key_to_end);
        flush_console();
        system::next_key();
        check_break();
    }
    std::exit(code);
}

void print_usage(std::span<const ProgramText> lines)
{
    for (ProgramText line : lines) {
        write_text(line);
        end_line();
    }
    exit_program(exit_failure);
}

void set_break_check(void (*check)())
{
    break_check = check;
}

TextEncoding text_encoding(OutputStream stream)
{
    // Slot 1 is standard error, slot 0 any other stream; diverting the console changes which slot
    // its texts use, not a decision already made.
    std::optional<TextEncoding>& decided = decided_encoding[stream == OutputStream::standard_error ? 1 : 0];
    if (!decided)
        decided = system::text_encoding_of(stream);
    return *decided;
}

void write_error_line(std::initializer_list<ErrorLinePiece> pieces)
{
    flush_console();
    TextEncoding encoding = error_encoding();
    std::string line;
    for (const ErrorLinePiece& piece : pieces)
        line.append(piece.in(encoding));
    line.append("\r\n");
    if (error_lines_on_console()) {
        append(line);
        flush_console();
        return;
    }
    system::write_stderr(line.data(), line.size());
}

} // namespace wave
