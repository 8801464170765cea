/*
 * Ends a run with the generic error message on the console; the forms that take a name then add a
 * "NAME: REASON" line for standard error before exit_program.
 */
#include "fatal_error.h"

#include <string>

#include "console.h"
#include "library_texts.h"
#include "system/names.h"
#include "system/standard_error.h"
#include "text.h"

namespace wave {

void fatal_error()
{
    write_text(texts::error_occurred);
    end_line();
    exit_program(exit_failure);
}

void fatal_error(std::string_view name, ProgramText reason)
{
    fatal_error(name, std::string(error_form(reason)));
}

void fatal_error(std::string_view name, const std::string& reason)
{
    write_text(texts::error_occurred);
    end_line();
    // Has to come before exit_program, which does not return. write_error_line flushes the console
    // first, so the generic message comes out ahead of this line.
    report_file_fault(name, reason);
    exit_program(exit_failure);
}

void report_file_fault(std::string_view name, std::string_view reason)
{
    // A name cannot send a terminal escape sequences here either.
    const std::string held = system::shown_name(name);
    const std::string shown = error_stream_is_terminal() ? printable_name(held, error_encoding()) : held;
    write_error_line({shown, ": ", reason});
}

void keep_streams_off_files(const StreamsOnFiles& streams)
{
    keep_streams_free(streams.output, streams.error);
}

} // namespace wave
