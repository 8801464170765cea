#include "system/faults.h"

#include <cerrno>

#include "system/win32/internal.h"

namespace wave::system {

namespace {

FileFaultReport system_error(DWORD code)
{
    return {FileFault::system_error, win32::error_number_of(code)};
}

struct Attributes {
    bool found = false;
    DWORD error = 0;
    bool directory = false;
    bool disk = false;
    bool read_only = false;
};

// The name looked at through a handle for its attributes alone.
Attributes attributes_of(const std::string& name)
{
    Attributes a;
    HANDLE handle = CreateFileA(name.c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        a.error = GetLastError();
        return a;
    }
    a.found = true;
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileType(handle) == FILE_TYPE_DISK && GetFileInformationByHandle(handle, &info)) {
        a.disk = true;
        a.directory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        a.read_only = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
    }
    CloseHandle(handle);
    return a;
}

// The verdict on a name that exists: only an ordinary disk file without the
// read-only attribute.
FileFaultReport why_not_writable(const Attributes& a)
{
    if (a.directory)
        return {FileFault::directory};
    if (!a.disk)
        return {FileFault::not_regular};
    if (a.read_only)
        return {FileFault::no_write_permission};
    return {};
}

} // namespace

FileFaultReport why_not_opened(const std::string& name)
{
    Attributes a = attributes_of(name);
    if (!a.found)
        return system_error(a.error);
    FileFaultReport report = why_not_writable(a);
    if (report.fault != FileFault::system_error || report.error_number != 0)
        return report;
    // Everything looks openable: the open itself says why it failed (a file
    // another program holds without sharing, say). Reading only.
    HANDLE handle = CreateFileA(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return system_error(GetLastError());
    CloseHandle(handle);
    return {};
}

FileFaultReport why_not_created(const std::string& name)
{
    Attributes a = attributes_of(name);
    if (a.found)
        return why_not_writable(a);
    if (a.error != ERROR_FILE_NOT_FOUND)
        return system_error(a.error);
    // A new file: its folder must exist.
    Attributes folder = attributes_of(win32::folder_of(name));
    if (!folder.found)
        return system_error(folder.error);
    if (!folder.directory)
        return {FileFault::system_error, ENOTDIR};
    return {};
}

} // namespace wave::system
