#include "listing.h"

#include <string>

#include "console.h"
#include "header_file.h"
#include "text.h"
#include "texts.h"
#include "wave_header.h"
#include "wrap_arith.h"

namespace playspan {

namespace {

// In columns of the screen.
constexpr std::size_t padded_name_length = 13;

int32_t file_count = 0;
// One file adds up to 2^32 - 1 seconds (4 GiB of data at one byte per
// second), so the total is kept in 64 bits and does not wrap.
int64_t total_seconds = 0;

// The time text: minutes right-aligned in two columns, " 分 ", seconds in
// two columns, " 秒 ". A negative time shows as 0 minutes 0 seconds. No line
// end.
void print_play_time(int64_t seconds)
{
    int64_t minutes = seconds / 60;
    int64_t rest = seconds % 60;
    if (minutes < 0)
        minutes = 0;
    if (rest < 0)
        rest = 0;
    if (minutes < 10)
        wave::write_text(" ");
    wave::write_number(minutes);
    wave::write_text(rest < 10 ? texts::minutes_before_one_digit : texts::minutes_before_two_digits);
    wave::write_number(rest);
    wave::write_text(texts::seconds);
}

} // namespace

void print_file_line(const std::string& name)
{
    file_count = wave::wrap_add(file_count, 1);
    int64_t seconds = wave::playing_seconds();
    total_seconds += seconds;

    // The padding fills the columns a terminal shows the name in: on a
    // Shift_JIS terminal, and in a pipe or a file, as many as its bytes; on
    // a UTF-8 terminal its display width, so that the columns stand where
    // they stand on a Shift_JIS terminal.
    const std::string held = wave::name_as_shown(name);
    std::string shown = held;
    std::size_t columns = held.size();
    if (wave::console_is_terminal()) {
        wave::TextEncoding encoding = wave::console_encoding();
        shown = wave::terminal_name(held, encoding);
        columns = wave::display_columns(shown, encoding);
    }
    if (columns < padded_name_length)
        shown.append(padded_name_length - columns, ' ');
    wave::write_text(shown);
    wave::write_text(" : ");
    print_play_time(seconds);
    wave::write_number(wave::get_sample_rate());
    wave::write_text(wave::is_16_bit() ? "Hz 16bit " : "Hz  8bit ");
    wave::write_text(wave::is_stereo() ? "Stereo" : "Monoral");
    wave::end_line();
}

void print_totals()
{
    if (file_count == 0)
        wave::print_usage(texts::usage);
    wave::write_number(file_count);
    wave::write_text(texts::files);
    wave::end_line();
    wave::write_text(texts::total_time);
    print_play_time(total_seconds);
    wave::end_line();
}

} // namespace playspan
