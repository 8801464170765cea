/*
 * Platform-neutral pieces that the system layers share: splitting and testing names, writing and
 * reading the hidden names of unfinished outputs, comparing file identities, ending an output and
 * reporting a failed write. parse_hidden_name undoes what format_hidden_name builds from an owner,
 * so a change to the fields or their order must be made in both. Work that differs by platform is
 * reached through declared functions or the callbacks of OutputEnding. The one state shared
 * between functions is the flag that silences standard error, which has to be set before a failed
 * write is reported.
 */
#include "system/common.h"

#include <algorithm>
#include <cerrno>
#include <climits>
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
        // The count rises last: run_all calls each slot below it, so raising it first would let a
        // signal that lands in between call a null pointer.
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
        // "C:a.wav" gives "C:" and "a.wav".
        if (drive)
            return {name.substr(0, 2), name.substr(2)};
        return {".", name};
    }
    // The separator is normally dropped from the folder, but a root needs its own: "/a.wav" gives
    // "/", and "C:\a.wav", with its separator at index 2, gives "C:\" rather than "C:", which
    // would mean the drive's current folder.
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
    // Setting bit 0x20 folds an ASCII capital to its small letter ('W' 0x57 becomes 'w' 0x77).
    return ext[0] == '.' && (ext[1] | 0x20) == 'w' && (ext[2] | 0x20) == 'a' && (ext[3] | 0x20) == 'v';
}

bool format_hidden_name(char* buffer, std::size_t size, const char* folder_prefix, const char* fields)
{
    int length = std::snprintf(buffer, size, "%s%s%s%s", folder_prefix, hidden_name_prefix, fields,
                               hidden_name_suffix);
    // snprintf returns the length the whole text needs, without the terminator, so a result equal
    // to size already means that it was cut.
    return length >= 0 && static_cast<std::size_t>(length) < size;
}

bool format_hidden_name(char* buffer, std::size_t size, const HiddenNameOwner& owner)
{
    char fields[160];
    int length = std::snprintf(fields, sizeof fields, "%s-%s-%s-%llu-%ld-%lu", owner.program, owner.machine,
                               owner.boot, owner.pid_namespace, owner.pid, owner.counter);
    return length >= 0 && static_cast<std::size_t>(length) < sizeof fields &&
           format_hidden_name(buffer, size, "", fields);
}

namespace {

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

bool is_program_character(char c)
{
    return (c >= 'a' && c <= 'z') || is_digit(c);
}

bool is_hex_digit(char c)
{
    return is_digit(c) || (c >= 'a' && c <= 'f');
}

// One field of a hidden name, [begin, end), into a fixed buffer: true when
// every byte passes allowed and it fits.
bool take_field(const char* begin, const char* end, bool (*allowed)(char), char* into, std::size_t size)
{
    const auto length = static_cast<std::size_t>(end - begin);
    // Equal to size is refused too, since the terminator needs the last byte.
    if (length == 0 || length >= size)
        return false;
    for (const char* p = begin; p < end; ++p)
        if (!allowed(*p))
            return false;
    std::memcpy(into, begin, length);
    into[length] = '\0';
    return true;
}

// An id: 32 hexadecimal digits, or "0" for one the system did not tell.
bool take_id(const char* begin, const char* end, char* into)
{
    const auto length = static_cast<std::size_t>(end - begin);
    if (length != 1 && length != HiddenNameOwner::id_size - 1)
        return false;
    if (length == 1 && *begin != '0')
        return false;
    return take_field(begin, end, is_hex_digit, into, HiddenNameOwner::id_size);
}

bool take_number(const char* begin, const char* end, unsigned long long& into)
{
    // Room for 20 digits, the length of the largest 64-bit number. A larger number of 20 digits
    // still fits here and is caught by strtoull's range error; errno is cleared first because a
    // success leaves an old value standing.
    char digits[21];
    if (!take_field(begin, end, is_digit, digits, sizeof digits))
        return false;
    errno = 0;
    into = std::strtoull(digits, nullptr, 10);
    return errno == 0;
}

} // namespace

bool parse_hidden_name(const char* name, HiddenNameOwner& owner)
{
    constexpr std::size_t prefix_length = sizeof hidden_name_prefix - 1;
    constexpr std::size_t suffix_length = sizeof hidden_name_suffix - 1;
    const std::size_t length = std::strlen(name);
    // The length test comes first so that prefix (11 bytes) and suffix (5) cannot overlap: at
    // least 17 bytes are needed.
    if (length <= prefix_length + suffix_length || std::strncmp(name, hidden_name_prefix, prefix_length) != 0 ||
        std::strcmp(name + length - suffix_length, hidden_name_suffix) != 0)
        return false;
    constexpr int field_count = 6;
    const char* begins[field_count];
    const char* ends[field_count];
    const char* p = name + prefix_length;
    const char* const end = name + length - suffix_length;
    // The first five fields end at the next dash, the sixth at the suffix. A surplus dash
    // therefore falls into the counter, where take_number refuses it.
    for (int i = 0; i < field_count; ++i) {
        const void* dash = i + 1 < field_count ? std::memchr(p, '-', static_cast<std::size_t>(end - p)) : nullptr;
        if (i + 1 < field_count && !dash)
            return false;
        begins[i] = p;
        ends[i] = dash ? static_cast<const char*>(dash) : end;
        p = ends[i] + 1;
    }
    // Filled apart from owner, which stays as it was when any field is refused.
    HiddenNameOwner taken;
    unsigned long long pid = 0;
    unsigned long long counter = 0;
    if (!take_field(begins[0], ends[0], is_program_character, taken.program, sizeof taken.program) ||
        !take_id(begins[1], ends[1], taken.machine) || !take_id(begins[2], ends[2], taken.boot) ||
        !take_number(begins[3], ends[3], taken.pid_namespace) || !take_number(begins[4], ends[4], pid) ||
        !take_number(begins[5], ends[5], counter) || pid == 0 || pid > static_cast<unsigned long long>(LONG_MAX) ||
        counter > ULONG_MAX)
        return false;
    taken.pid = static_cast<long>(pid);
    taken.counter = static_cast<unsigned long>(counter);
    owner = taken;
    return true;
}

bool same_identity(const FileIdentity& a, const FileIdentity& b)
{
    // Two unknown identities both hold zeros and would otherwise compare equal.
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
        // The earlier fault is kept, being nearer the cause; the descriptor is closed either way.
        if (!fault.refused())
            fault = closed;
    }
    ending.remove_hidden_name();
    ending.forget_pending();
    return fault;
}

void report_failed_write(int error_number, int system_error)
{
    // A POSIX exit status keeps only its low 8 bits, so 256 would come out as 0, a success.
    if (error_number < 0 || error_number > 255)
        error_number = short_write_error;
    char report[160];
    int length = std::snprintf(report, sizeof report, "Runtime error %03d at stdout.\r\n", error_number);
    if (error_number == short_write_error && system_error != 0)
        length += std::snprintf(report + length, sizeof report - static_cast<std::size_t>(length),
                                "stdout: %s\r\n", std::strerror(system_error));
    // A long system message makes the sum exceed the buffer, as snprintf counts what it could not
    // store; at most 159 bytes are sent, without the terminator.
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

// Once true, it stays so until the program ends.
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
