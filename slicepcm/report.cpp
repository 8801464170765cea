#include "report.h"

#include <optional>

#include "console.h"
#include "fatal_error.h"
#include "texts.h"

namespace slicepcm {

namespace {

std::optional<wave::ProgramText> message_of(uint8_t code)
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
        return std::nullopt;
    }
}

[[noreturn]] void fail_with(wave::ProgramText message)
{
    wave::write_text(message);
    wave::end_line();
    wave::exit_program(wave::exit_failure);
}

} // namespace

void report_wrong_option()
{
    fail_with(texts::wrong_option);
}

void report_error(uint8_t code)
{
    std::optional<wave::ProgramText> message = message_of(code);
    if (!message)
        wave::exit_program(wave::exit_failure);
    fail_with(*message);
}

void report_error(uint8_t code, std::string_view name, std::string_view reason)
{
    if (std::optional<wave::ProgramText> message = message_of(code)) {
        wave::write_text(*message);
        wave::end_line();
    }
    wave::report_file_fault(name, reason);
    wave::exit_program(wave::exit_failure);
}

} // namespace slicepcm
