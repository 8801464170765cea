#include "system/output.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "system/win32/internal.h"

namespace wave::system {

namespace {

struct Pending {
    int fd = -1;
    std::string name;
    FileIdentity source;
};

Pending pending;

// The new file's name, while it has one. Kept in fixed storage so that a
// console control event, which runs on a thread of its own, can remove it.
char temp_name[MAX_PATH + 64];
volatile LONG temp_named = 0;
unsigned temp_counter = 0;
bool cleanup_installed = false;

void remove_temp_name()
{
    if (InterlockedExchange(&temp_named, 0))
        DeleteFileA(temp_name);
}

void install_cleanup()
{
    if (cleanup_installed)
        return;
    cleanup_installed = true;
    std::atexit(remove_temp_name);
    win32::run_before_ending_event(remove_temp_name);
}

// The folder's name with the separator a file name can follow.
std::string folder_prefix(const std::string& name)
{
    std::string folder = win32::folder_of(name);
    if (folder.back() == '\\' || folder.back() == '/' || folder.back() == ':')
        return folder;
    return folder + "\\";
}

// What stands at the output's name now: nothing (found false, error
// ERROR_FILE_NOT_FOUND), or something the output may replace only when it is
// an ordinary disk file without the read-only attribute that is not the
// source; fault says why not.
struct Existing {
    bool found = false;
    DWORD error = 0;
    FileFaultReport fault;
};

Existing look_at_existing(const std::string& name, const FileIdentity& source)
{
    Existing existing;
    HANDLE handle = CreateFileA(name.c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        existing.error = GetLastError();
        if (existing.error != ERROR_FILE_NOT_FOUND)
            existing.fault = system_fault(win32::error_number_of(existing.error));
        return existing;
    }
    existing.found = true;
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileType(handle) == FILE_TYPE_DISK && GetFileInformationByHandle(handle, &info)) {
        if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            existing.fault = {FileFault::directory};
        else if (same_identity(win32::identity_from(info), source))
            existing.fault = {FileFault::output_is_source};
        else
            existing.fault = win32::write_refusal((info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0);
    } else {
        existing.fault = {FileFault::not_regular};
    }
    CloseHandle(handle);
    return existing;
}

// Why a new file could not be made for a name that nothing stands at: its
// folder is missing or is no folder; else the system gave no reason of its
// own.
FileFaultReport folder_refusal(const std::string& name)
{
    Existing folder = look_at_existing(win32::folder_of(name), {});
    if (!folder.found)
        return system_fault(win32::error_number_of(folder.error));
    if (folder.fault.fault != FileFault::directory)
        return system_fault(ENOTDIR);
    return system_fault(0);
}

HANDLE create_named(const std::string& prefix)
{
    install_cleanup();
    for (int attempt = 0; attempt < 100; ++attempt) {
        win32::EndingEventsHeld held;
        char fields[32];
        std::snprintf(fields, sizeof fields, "%lu-%u", GetCurrentProcessId(), temp_counter++);
        if (!format_hidden_name(temp_name, sizeof temp_name, prefix.c_str(), fields))
            return INVALID_HANDLE_VALUE;
        // Shared for deletion, so that an ending event can remove the name
        // while the copy still holds the file open.
        HANDLE handle = CreateFileA(temp_name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                    nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            temp_named = 1;
            return handle;
        }
        if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS)
            return INVALID_HANDLE_VALUE;
    }
    return INVALID_HANDLE_VALUE;
}

void forget_pending()
{
    if (pending.fd >= 0)
        win32::close_number(pending.fd);
    pending = Pending{};
}

FileFaultReport close_reporting(int fd)
{
    return win32::close_number(fd) ? FileFaultReport{} : system_fault(0);
}

const OutputEnding ending{close_reporting, remove_temp_name, forget_pending};

// The new file closed, with the close's fault where fault is none.
FileFaultReport end_output_file(FileFaultReport fault)
{
    FileFaultReport closed = close_reporting(std::exchange(pending.fd, -1));
    return fault.refused() ? fault : closed;
}

} // namespace

OutputBegun begin_output(const std::string& name, const FileIdentity& source)
{
    discard_output();
    const Existing existing = look_at_existing(name, source);
    if (existing.fault.refused())
        return {-1, existing.fault};
    if (name.empty() || name.back() == '\\' || name.back() == '/')
        return {-1, existing.found ? system_fault(0) : folder_refusal(name)};
    HANDLE handle = create_named(folder_prefix(name));
    if (handle == INVALID_HANDLE_VALUE)
        return {-1, existing.found ? system_fault(0) : folder_refusal(name)};
    int fd = win32::number_for(handle);
    if (fd < 0) {
        CloseHandle(handle);
        remove_temp_name();
        return {-1, system_fault(0)};
    }
    pending.fd = fd;
    pending.name = name;
    pending.source = source;
    return {fd, {}};
}

FileFaultReport commit_output()
{
    if (pending.fd < 0)
        return system_fault(0);
    win32::EndingEventsHeld held;
    // The data on disk before the new file takes the name, so that a power
    // cut after success never leaves an empty output.
    FileFaultReport fault = FlushFileBuffers(win32::handle_for(pending.fd)) ? FileFaultReport{} : system_fault(0);
    // Closed before the rename, which an open file would refuse; a close can
    // be where a file system reports a failed write.
    fault = end_output_file(fault);
    // The name may have changed since it was looked at; the copy never
    // takes the place of the source, a folder or a read-only file.
    if (!fault.refused())
        fault = look_at_existing(pending.name, pending.source).fault;
    if (!fault.refused()) {
        if (temp_named && MoveFileExA(temp_name, pending.name.c_str(), MOVEFILE_REPLACE_EXISTING))
            temp_named = 0;
        else
            fault = system_fault(0);
    }
    return end_output(-1, fault, ending);
}

FileFaultReport output_acceptable(const std::string&, const FileIdentity&)
{
    return {};
}

void write_output_header(const uint8_t* bytes, std::size_t count)
{
    if (pending.fd >= 0)
        write_fully(pending.fd, bytes, count);
}

void discard_output()
{
    win32::EndingEventsHeld held;
    end_output(std::exchange(pending.fd, -1), {}, ending);
}

void set_unnamed_files_allowed(bool)
{
    // Windows offers no unnamed files: the named one is always used.
}

} // namespace wave::system
