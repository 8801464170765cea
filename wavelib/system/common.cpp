#include "system/common.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "system/files.h"
#include "system/standard_error.h"
#include "system/standard_output.h"

namespace wave::system {

void CleanupList::add(void (*cleanup)())
{
    for (int i = 0; i < count_; ++i)
        if (entries_[i] == cleanup)
            return;
    if (count_ < capacity) {
        entries_[count_] = cleanup;
        count_ = count_ + 1;
    }
}

void CleanupList::run_all() const
{
    for (int i = 0; i < count_; ++i)
        entries_[i]();
}

SplitName split_name(const std::string& name, std::string_view separators, bool drive_letters)
{
    const bool drive = drive_letters && name.size() >= 2 && name[1] == ':';
    const std::string::size_type separator = name.find_last_of(separators);
    if (separator == std::string::npos) {
        if (drive)
            return {name.substr(0, 2), name.substr(2)};
        return {".", name};
    }
    std::string::size_type folder_end = separator;
    if (separator == 0 || (drive && separator == 2))
        folder_end = separator + 1;
    return {name.substr(0, folder_end), name.substr(separator + 1)};
}

bool has_wav_extension(const char* name)
{
    std::size_t length = std::strlen(name);
    if (length < 5)
        return false;
    const char* ext = name + length - 4;
    return ext[0] == '.' && (ext[1] | 0x20) == 'w' && (ext[2] | 0x20) == 'a' && (ext[3] | 0x20) == 'v';
}

bool format_hidden_name(char* buffer, std::size_t size, const char* folder_prefix, const char* fields)
{
    int length = std::snprintf(buffer, size, "%s%s%s%s", folder_prefix, hidden_name_prefix, fields,
                               hidden_name_suffix);
    return length >= 0 && static_cast<std::size_t>(length) < size;
}

bool same_identity(const FileIdentity& a, const FileIdentity& b)
{
    return a.known && b.known && a.volume == b.volume && a.index == b.index;
}

bool same_file(const std::string& a, const std::string& b)
{
    return same_identity(identity_of(a), identity_of(b));
}

FileFaultReport end_output(int fd, FileFaultReport fault, const OutputEnding& ending)
{
    if (fd >= 0) {
        FileFaultReport closed = ending.close(fd);
        if (!fault.refused())
            fault = closed;
    }
    ending.remove_hidden_name();
    ending.forget_pending();
    return fault;
}

void report_failed_write(int error_number, int system_error)
{
    if (error_number < 0 || error_number > 255)
        error_number = short_write_error;
    char report[160];
    int length = std::snprintf(report, sizeof report, "Runtime error %03d at stdout.\r\n", error_number);
    if (error_number == short_write_error && system_error != 0)
        length += std::snprintf(report + length, sizeof report - static_cast<std::size_t>(length),
                                "stdout: %s\r\n", std::strerror(system_error));
    length = std::min(length, static_cast<int>(sizeof report) - 1);
    // Nothing more can be done if standard error fails as well, and nothing
    // goes there at all where it is a file the program must not write.
    if (!standard_error_kept_off())
        write_report_line(report, static_cast<std::size_t>(length));
    // exit, not _exit: the exit hooks still run, and the keyboard's hook puts
    // a terminal or console left in raw mode back as it was.
    std::exit(error_number);
}

namespace {

bool kept_off = false;

} // namespace

void keep_off_standard_error()
{
    kept_off = true;
}

bool standard_error_kept_off()
{
    return kept_off;
}

} // namespace wave::system
