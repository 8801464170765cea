#include "system/output.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <utility>
#include <vector>

#include "system/win32/internal.h"

#include <aclapi.h>

namespace wave::system {

namespace {

struct Pending {
    int fd = -1;
    // The output's name in its Win32 form, the one every check and the
    // rename use alike.
    std::string name;
    FileIdentity source;
    FileIdentity made; // the new file's own
    // The new file is marked for deletion until it is put in place, so that
    // a run that ends in any way (a closed window, Task Manager, a crash)
    // leaves nothing; false where the system refused the mark.
    bool marked_for_deletion = false;
};

Pending pending;

void (*step_after_rename)() = nullptr;

// The new file's name, while it has one. Kept in fixed storage so that a
// console control event, which runs on a thread of its own, can remove it;
// room for the longest path Windows takes.
wchar_t temp_name[32768 + 64];
volatile LONG temp_named = 0;
unsigned temp_counter = 0;
bool cleanup_installed = false;

void remove_temp_name()
{
    if (InterlockedExchange(&temp_named, 0))
        DeleteFileW(temp_name);
}

void install_cleanup()
{
    if (cleanup_installed)
        return;
    cleanup_installed = true;
    std::atexit(remove_temp_name);
    win32::run_before_ending_event(remove_temp_name);
}

// Why the system refused a step on the output: another program's handle
// (a sharing violation) in the suite's words, any other code by its C
// library number.
FileFaultReport fault_of_code(DWORD code)
{
    if (code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION)
        return {FileFault::in_use_by_another_program};
    return system_fault(win32::error_number_of(code));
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
// source; fault says why not. attributes are the file's, for the new one.
struct Existing {
    bool found = false;
    DWORD error = 0;
    DWORD attributes = 0;
    FileFaultReport fault;
};

Existing look_at_existing(const std::string& name, const FileIdentity& source)
{
    Existing existing;
    HANDLE handle = CreateFileW(win32::system_name(name).c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        existing.error = GetLastError();
        if (existing.error != ERROR_FILE_NOT_FOUND)
            existing.fault = fault_of_code(existing.error);
        return existing;
    }
    existing.found = true;
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileType(handle) == FILE_TYPE_DISK && GetFileInformationByHandle(handle, &info)) {
        existing.attributes = info.dwFileAttributes;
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

// A file that another program holds open cannot be replaced by a rename,
// even where that program lets others delete it (an indexer, a preview, a
// player): asked by opening it for deletion, letting no one else in, which
// removes nothing and is refused while any other handle reads, writes or
// deletes it.
FileFaultReport replaceable(const std::string& name)
{
    HANDLE handle = CreateFileW(win32::system_name(name).c_str(), DELETE, 0, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        DWORD code = GetLastError();
        return code == ERROR_FILE_NOT_FOUND ? FileFaultReport{} : fault_of_code(code);
    }
    CloseHandle(handle);
    return {};
}

// What stands at the name (in its Win32 form), and whether a rename may
// replace it: asked before anything is made and again before the rename.
Existing standing_at(const std::string& name, const FileIdentity& source)
{
    Existing existing = look_at_existing(name, source);
    if (existing.found && !existing.fault.refused())
        existing.fault = replaceable(name);
    return existing;
}

// What refuses an output name before anything is made: a name Windows keeps
// for a device, then what stands at the name in its Win32 form.
Existing refusal_of(const std::string& name, const FileIdentity& source)
{
    if (win32::is_reserved_device_name(name)) {
        Existing existing;
        existing.fault = {FileFault::reserved_device_name};
        return existing;
    }
    return standing_at(win32::win32_form(name), source);
}

// Why a new file could not be made for a name that nothing stands at: its
// folder is missing or is no folder; else the system's own reason.
FileFaultReport folder_refusal(const std::string& name, DWORD create_error)
{
    Existing folder = look_at_existing(win32::folder_of(name), {});
    if (!folder.found)
        return system_fault(win32::error_number_of(folder.error));
    if (folder.fault.fault != FileFault::directory)
        return system_fault(ENOTDIR);
    return fault_of_code(create_error);
}

// Whether this process may read and set audit rules (SeSecurityPrivilege,
// which administrators hold), enabled at the first ask.
bool may_copy_audit_rules()
{
    static const bool enabled = []() {
        HANDLE token = nullptr;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token))
            return false;
        TOKEN_PRIVILEGES privileges{};
        privileges.PrivilegeCount = 1;
        privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
        bool done = LookupPrivilegeValueW(nullptr, L"SeSecurityPrivilege", &privileges.Privileges[0].Luid) &&
                    AdjustTokenPrivileges(token, FALSE, &privileges, sizeof privileges, nullptr, nullptr) &&
                    GetLastError() == ERROR_SUCCESS;
        CloseHandle(token);
        return done;
    }();
    return enabled;
}

// The replaced file's access rules, for the new file that takes its place:
// its security descriptor with the owner, the group and the access list
// (DACL), and the audit rules (SACL) where this process may read them.
struct AccessRules {
    std::vector<unsigned char> descriptor;
    SECURITY_INFORMATION parts = 0;
};

FileFaultReport read_access_rules(const std::string& name, AccessRules& rules)
{
    for (bool with_audit : {true, false}) {
        if (with_audit && !may_copy_audit_rules())
            continue;
        SECURITY_INFORMATION parts = OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION |
                                     DACL_SECURITY_INFORMATION | (with_audit ? SACL_SECURITY_INFORMATION : 0);
        HANDLE handle = CreateFileW(win32::system_name(name).c_str(),
                                    READ_CONTROL | (with_audit ? ACCESS_SYSTEM_SECURITY : 0),
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        DWORD code = handle == INVALID_HANDLE_VALUE ? GetLastError() : 0;
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        if (handle != INVALID_HANDLE_VALUE) {
            code = GetSecurityInfo(handle, SE_FILE_OBJECT, parts, nullptr, nullptr, nullptr, nullptr, &descriptor);
            CloseHandle(handle);
        }
        if (code == ERROR_SUCCESS) {
            const auto* bytes = static_cast<const unsigned char*>(descriptor);
            rules.descriptor.assign(bytes, bytes + GetSecurityDescriptorLength(descriptor));
            rules.parts = parts;
            LocalFree(descriptor);
            return {};
        }
        // The audit rules are copied only where they can be read at all.
        if (!with_audit)
            return fault_of_code(code);
    }
    return system_fault(0);
}

// Gives the new file the rules: the owner and the group where the system
// lets this process give them (an ordinary user cannot give a file away,
// and then owns the new one), the access list and any audit rules read
// always, or the output is refused with the system's reason.
FileFaultReport give_access_rules(HANDLE handle, const AccessRules& rules)
{
    if (rules.descriptor.empty())
        return {};
    auto* descriptor = const_cast<unsigned char*>(rules.descriptor.data());
    const SECURITY_INFORMATION kept = rules.parts & (DACL_SECURITY_INFORMATION | SACL_SECURITY_INFORMATION);
    DWORD code = 0;
    for (SECURITY_INFORMATION parts : {rules.parts, kept | GROUP_SECURITY_INFORMATION, kept}) {
        if (SetKernelObjectSecurity(handle, parts, descriptor))
            return {};
        code = GetLastError();
        if (code != ERROR_INVALID_OWNER && code != ERROR_INVALID_PRIMARY_GROUP && code != ERROR_ACCESS_DENIED &&
            code != ERROR_PRIVILEGE_NOT_HELD)
            break;
    }
    return fault_of_code(code);
}

bool set_deletion_mark(HANDLE handle, bool delete_file)
{
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = delete_file ? TRUE : FALSE;
    return SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

// The new file: hidden, so that no listing shows it while it is written, and
// marked for deletion right away, so that the system removes it when the
// process ends before the commit, however it ends.
HANDLE create_named(const std::string& prefix, const AccessRules& rules, DWORD& error, bool& marked)
{
    install_cleanup();
    error = 0;
    marked = false;
    std::wstring folder = win32::system_name(prefix + "x");
    folder.pop_back();
    for (int attempt = 0; attempt < 100; ++attempt) {
        win32::EndingEventsHeld held;
        char fields[32];
        char base[96];
        std::snprintf(fields, sizeof fields, "%lu-%u", GetCurrentProcessId(), temp_counter++);
        if (!format_hidden_name(base, sizeof base, "", fields))
            return INVALID_HANDLE_VALUE;
        std::wstring full = folder + win32::wide_from(base);
        if (full.size() + 1 > sizeof temp_name / sizeof temp_name[0]) {
            error = ERROR_FILENAME_EXCED_RANGE;
            return INVALID_HANDLE_VALUE;
        }
        std::wmemcpy(temp_name, full.c_str(), full.size() + 1);
        // Shared for deletion, so that an ending event can remove the name
        // while the copy still holds the file open; with the rights to give
        // it the replaced file's access rules, where there are any.
        DWORD access = GENERIC_READ | GENERIC_WRITE | DELETE;
        if (!rules.descriptor.empty())
            access |= WRITE_DAC | WRITE_OWNER;
        if (rules.parts & SACL_SECURITY_INFORMATION)
            access |= ACCESS_SYSTEM_SECURITY;
        HANDLE handle = CreateFileW(temp_name, access,
                                    FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN,
                                    nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            temp_named = 1;
            marked = set_deletion_mark(handle, true);
            return handle;
        }
        error = GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS)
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

// The name in the form the rename by handle takes: the NT form of its full
// path ("\??\C:\folder\name").
std::wstring nt_name(const std::string& name)
{
    std::wstring verbatim = win32::verbatim_name(name);
    if (verbatim.rfind(L"\\\\?\\", 0) == 0)
        verbatim.replace(0, 4, L"\\??\\");
    return verbatim;
}

// Puts the open new file in place over the name by its handle, replacing
// what stands there. false with the system's code when it was refused.
bool rename_by_handle(HANDLE handle, const std::string& name, DWORD& error)
{
    const std::wstring target = nt_name(name);
    std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + (target.size() + 1) * sizeof(wchar_t));
    auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    rename->ReplaceIfExists = TRUE;
    rename->RootDirectory = nullptr;
    rename->FileNameLength = static_cast<DWORD>(target.size() * sizeof(wchar_t));
    std::memcpy(rename->FileName, target.c_str(), (target.size() + 1) * sizeof(wchar_t));
    if (SetFileInformationByHandle(handle, FileRenameInfo, rename, static_cast<DWORD>(buffer.size())))
        return true;
    error = GetLastError();
    return false;
}

// The attributes the file at the name is to have, given before it takes the
// name: those of the file it replaced that a file can be given, else those
// of a new file; never hidden for a name that was not.
FileFaultReport set_final_attributes(HANDLE handle, DWORD replaced)
{
    constexpr DWORD settable = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                               FILE_ATTRIBUTE_NOT_CONTENT_INDEXED | FILE_ATTRIBUTE_OFFLINE | FILE_ATTRIBUTE_TEMPORARY;
    FILE_BASIC_INFO basic{};
    DWORD attributes = replaced & settable;
    basic.FileAttributes = attributes != 0 ? attributes : FILE_ATTRIBUTE_ARCHIVE;
    if (SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic))
        return {};
    return fault_of_code(GetLastError());
}

// Whether the name leads to the new file: after the rename, the one way to
// know that it took the place that every check looked at.
bool name_leads_to_new_file(const std::string& name)
{
    const FileIdentity now = identity_of(name);
    return now.known && same_identity(now, pending.made) && !same_identity(now, pending.source);
}

// The older way, where the system takes no rename by handle: the file
// closed, then renamed by name.
FileFaultReport rename_by_name()
{
    FileFaultReport fault = close_reporting(std::exchange(pending.fd, -1));
    if (fault.refused())
        return fault;
    if (!temp_named)
        return system_fault(0);
    if (!MoveFileExW(temp_name, win32::system_name(pending.name).c_str(), MOVEFILE_REPLACE_EXISTING))
        return fault_of_code(GetLastError());
    temp_named = 0;
    if (!name_leads_to_new_file(pending.name))
        return {FileFault::name_taken_over};
    return {};
}

} // namespace

OutputBegun begin_output(const std::string& typed_name, const FileIdentity& source)
{
    discard_output();
    const Existing existing = refusal_of(typed_name, source);
    if (existing.fault.refused())
        return {-1, existing.fault};
    if (typed_name.empty() || typed_name.back() == '\\' || typed_name.back() == '/')
        return {-1, existing.found ? system_fault(0) : folder_refusal(typed_name, 0)};
    // "Y.WAV." is Y.WAV to every Windows program: the checks above and the
    // rename take the name in that one form.
    const std::string name = win32::win32_form(typed_name);
    AccessRules rules;
    if (existing.found) {
        FileFaultReport fault = read_access_rules(name, rules);
        if (fault.refused())
            return {-1, fault};
    }
    DWORD error = 0;
    bool marked = false;
    HANDLE handle = create_named(folder_prefix(name), rules, error, marked);
    if (handle == INVALID_HANDLE_VALUE)
        return {-1, existing.found ? fault_of_code(error) : folder_refusal(name, error)};
    // The rules before the first byte, so that not even the hidden file is
    // open to more than the file it replaces.
    FileFaultReport fault = give_access_rules(handle, rules);
    BY_HANDLE_FILE_INFORMATION info;
    if (!fault.refused() && !GetFileInformationByHandle(handle, &info))
        fault = fault_of_code(GetLastError());
    int fd = fault.refused() ? -1 : win32::number_for(handle);
    if (fd < 0) {
        CloseHandle(handle);
        remove_temp_name();
        return {-1, fault.refused() ? fault : system_fault(0)};
    }
    pending.fd = fd;
    pending.made = win32::identity_from(info);
    pending.name = name;
    pending.source = source;
    pending.marked_for_deletion = marked;
    return {fd, {}};
}

FileFaultReport commit_output()
{
    if (pending.fd < 0)
        return system_fault(0);
    win32::EndingEventsHeld held;
    HANDLE handle = win32::handle_for(pending.fd);
    // The data on disk before the new file takes the name, so that a power
    // cut after success never leaves an empty output.
    FileFaultReport fault = FlushFileBuffers(handle) ? FileFaultReport{} : fault_of_code(GetLastError());
    // The name may have changed since it was looked at; the copy never
    // takes the place of the source, a folder, a read-only file or one that
    // another program holds.
    Existing existing;
    if (!fault.refused()) {
        existing = standing_at(pending.name, pending.source);
        fault = existing.fault;
    }
    if (!fault.refused())
        fault = set_final_attributes(handle, existing.attributes);
    if (!fault.refused() && pending.marked_for_deletion) {
        DWORD error = 0;
        if (!set_deletion_mark(handle, false)) {
            fault = fault_of_code(GetLastError());
        } else if (rename_by_handle(handle, pending.name, error)) {
            temp_named = 0;
            if (step_after_rename)
                step_after_rename();
            if (!name_leads_to_new_file(pending.name)) {
                // Marked again, so that the close removes it wherever it
                // is now, where the system keeps the mark with the file.
                set_deletion_mark(handle, true);
                fault = {FileFault::name_taken_over};
            }
        } else if (error == ERROR_INVALID_PARAMETER || error == ERROR_NOT_SUPPORTED ||
                   error == ERROR_INVALID_FUNCTION || error == ERROR_CALL_NOT_IMPLEMENTED) {
            fault = rename_by_name();
        } else {
            // Marked again, so that the close removes it.
            set_deletion_mark(handle, true);
            fault = fault_of_code(error);
        }
    } else if (!fault.refused()) {
        fault = rename_by_name();
    }
    // Closed last: a close can be where a file system reports a failed
    // write.
    FileFaultReport closed = close_reporting(std::exchange(pending.fd, -1));
    if (!fault.refused())
        fault = closed;
    return end_output(-1, fault, ending);
}

FileFaultReport output_acceptable(const std::string& name, const FileIdentity& source)
{
    const FileFaultReport fault = refusal_of(name, source).fault;
    // A missing folder and the like are begin_output's to tell.
    if (fault.fault == FileFault::reserved_device_name || fault.fault == FileFault::in_use_by_another_program)
        return fault;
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

namespace win32 {

void set_step_after_rename(void (*step)())
{
    step_after_rename = step;
}

} // namespace win32

void set_unnamed_files_allowed(bool)
{
    // Windows offers no unnamed files: the named one is always used.
}

} // namespace wave::system
