/*
 * Puts the questions on the console and stores the answers directly in the header that wave
 * shares, so only the yes/no results are returned. The width and channel questions read the
 * current value to choose the change they offer, and a no leaves the field alone. All edits have
 * to come before main calls rebuild_sizes, which derives the other fields from them.
 */
#include "dialogue.h"

#include <cstdint>
#include <string>

#include "console.h"
#include "header_check.h"
#include "keyboard.h"
#include "text.h"
#include "texts.h"
#include "wave_header.h"

namespace fmtmend {

namespace {

void write_line(wave::ProgramText text)
{
    wave::write_text(text);
    wave::end_line();
}

bool is_y(uint8_t key)
{
    return wave::upper_case(std::string(1, static_cast<char>(key))) == "Y";
}

} // namespace

void report_sound_file()
{
    write_line(texts::file_is_sound);
}

bool ask_update()
{
    write_line(texts::file_is_corrupt);
    wave::end_line();
    wave::write_text(texts::update_question);
    uint8_t key = wave::read_key();
    // The question left its line open and the key shows nothing, so the line is ended here.
    wave::end_line();
    // The code of a key without a character is left unread: the program ends.
    return is_y(key);
}

void ask_sample_rate()
{
    wave::write_text(texts::rate_question_start);
    wave::write_number(wave::get_sample_rate());
    wave::write_text(texts::rate_question_end);
    std::string line = wave::read_line();
    if (!line.empty())
        wave::set_sample_rate(wave::parse_long(line));
}

void ask_sample_width()
{
    if (wave::is_16_bit()) {
        write_line(texts::change_to_8_bit);
        if (ask_yes_no())
            wave::set_bits_per_sample(8);
    } else {
        write_line(texts::change_to_16_bit);
        if (ask_yes_no())
            wave::set_bits_per_sample(16);
    }
}

void ask_channels()
{
    if (wave::is_stereo()) {
        write_line(texts::change_to_mono);
        if (ask_yes_no())
            wave::set_stereo(false);
    } else {
        write_line(texts::change_to_stereo);
        if (ask_yes_no())
            wave::set_stereo(true);
    }
}

bool ask_yes_no()
{
    uint8_t key = wave::read_key();
    // The code behind a 0 must be read here, or the next read would take it as an answer. 0 then
    // 13 is a yes, 13 alone a no.
    if (key == 0)
        return wave::read_key() == wave::key_enter;
    return is_y(key);
}

} // namespace fmtmend
