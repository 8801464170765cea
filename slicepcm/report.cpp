/*
 * Ends a run with a message: an error code is turned into its text, the text is written as one
 * line, and the program exits with the failure code.
 */
#include "report.h"

#include "console.h"
#include "fatal_error.h"
#include "texts.h"

namespace slicepcm {

namespace {

wave::ProgramText message_of(ErrorCode code)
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
    // Shares the return below the switch, which also gives a value outside the enumerators a text.
    case error_copy_failed:
        break;
    }
    return texts::copy_failed;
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

void report_error(ErrorCode code)
{
    fail_with(message_of(code));
}

void report_error(ErrorCode code, std::string_view name, std::string_view reason)
{
    // fail_with would exit before the file's name and reason could be reported.
    wave::write_text(message_of(code));
    wave::end_line();
    wave::report_file_fault(name, reason);
    wave::exit_program(wave::exit_failure);
}

} // namespace slicepcm
