#include "console.h"

#include <cstdlib>
#include <string>

#include "posix_stderr.h"
#include "posix_stdout.h"

namespace wave {

namespace {

constexpr std::size_t flush_threshold = 32768;

std::string pending;
void (*break_check)() = nullptr;
bool stdout_prepared = false;

void check_break()
{
    if (break_check)
        break_check();
}

void append(std::string_view bytes)
{
    if (!stdout_prepared) {
        posix::prepare_stdout();
        stdout_prepared = true;
    }
    pending.append(bytes);
    if (pending.size() >= flush_threshold)
        flush_console();
}

} // namespace

void write_text(std::string_view bytes)
{
    check_break();
    append(bytes);
}

void write_number(int32_t number)
{
    write_text(std::to_string(number));
}

void end_line()
{
    write_text("\r\n");
}

void flush_console()
{
    if (pending.empty())
        return;
    std::string out;
    out.swap(pending);
    posix::write_stdout(out.data(), out.size());
}

void write_unchecked(std::string_view bytes)
{
    append(bytes);
    flush_console();
}

void write_error_line(std::string_view bytes)
{
    flush_console();
    std::string line(bytes);
    line += "\r\n";
    posix::write_stderr(line.data(), line.size());
}

void exit_program(int code)
{
    check_break();
    flush_console();
    std::exit(code);
}

void set_break_check(void (*check)())
{
    break_check = check;
}

} // namespace wave
