#include "report.h"

#include <string_view>

#include "console.h"
#include "fatal_error.h"
#include "texts.h"

namespace slicepcm {

namespace {

std::string_view message_of(uint8_t code)
{
    switch (code) {
    case error_no_file:
        return texts::no_file;
    case error_not_wave:
        return texts::not_wave;
    case error_bad_format:
        return texts::bad_format;
    case error_time_too_long:
        return texts::time_too_long;
    case error_copy_failed:
        return texts::copy_failed;
    default:
        return {};
    }
}

[[noreturn]] void fail_with(std::string_view message)
{
    wave::write_text(message);
    wave::end_line();
    wave::exit_program(wave::exit_failure);
}

} // namespace

void print_usage()
{
    for (std::string_view line : texts::usage) {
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
    std::string_view message = message_of(code);
    if (message.empty())
        wave::exit_program(wave::exit_failure);
    fail_with(message);
}

void report_error(uint8_t code, std::string_view name, std::string_view reason)
{
    std::string_view message = message_of(code);
    if (!message.empty()) {
        wave::write_text(message);
        wave::end_line();
    }
    wave::report_file_fault(name, reason);
    wave::exit_program(wave::exit_failure);
}

} // namespace slicepcm
