#include "fatal_error.h"

#include "console.h"
#include "library_texts.h"

namespace wave {

void fatal_error()
{
    write_text(texts::error_occurred);
    end_line();
    exit_program(exit_failure);
}

void fatal_error_on_standard_error()
{
    divert_console_to_standard_error();
    fatal_error();
}

} // namespace wave
