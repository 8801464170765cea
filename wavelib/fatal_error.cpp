#include "fatal_error.h"

#include <string>

#include "console.h"
#include "library_texts.h"

namespace wave {

void fatal_error()
{
    write_text(texts::error_occurred);
    end_line();
    exit_program(exit_failure);
}

void fatal_error(std::string_view name, std::string_view reason)
{
    write_text(texts::error_occurred);
    end_line();
    report_file_fault(name, reason);
    exit_program(exit_failure);
}

void report_file_fault(std::string_view name, std::string_view reason)
{
    std::string line(name);
    line += ": ";
    line += reason;
    write_error_line(line);
}

} // namespace wave
