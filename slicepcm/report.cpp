#include "report.h"

#include "console.h"
#include "texts.h"

namespace slicepcm {

namespace {

[[noreturn]] void fail_with(wave::ProgramText message)
{
    wave::write_text(message);
    wave::end_line();
    wave::exit_program(wave::exit_failure);
}

} // namespace

void print_usage()
{
    for (wave::ProgramText line : texts::usage) {
        wave::write_text(line);
        wave::end_line();
    }
    wave::exit_program(wave::exit_failure);
}

void report_wrong_option()
{
    fail_with(texts::wrong_option);
}

void report_error(uint8_t code)
{
    switch (code) {
    case error_no_file:
        fail_with(texts::no_file);
    case error_not_wave:
        fail_with(texts::not_wave);
    case error_bad_format:
        fail_with(texts::bad_format);
    case error_time_too_long:
        fail_with(texts::time_too_long);
    case error_copy_failed:
        fail_with(texts::copy_failed);
    default:
        wave::exit_program(wave::exit_failure);
    }
}

} // namespace slicepcm
