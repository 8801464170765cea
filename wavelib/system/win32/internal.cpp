/*
 * Keeps the state that the Windows side shares: a table giving small numbers to open handles, the
 * split characters waiting for each console, and the cleanups to run before the system ends the
 * program. Numbers are given out, looked up and freed under one mutex. Console events arrive on a
 * thread of the system's own, so a critical section orders the cleanups against registrations and
 * against steps that hold EndingEventsHeld. The remaining functions are small translations without
 * state.
 */
#include "system/win32/internal.h"

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace wave::system::win32 {

namespace {

constexpr int first_number = 3;

// Guards handles, where slot i belongs to number i + 3 and a null entry is a free slot.
std::mutex table_lock;
std::vector<HANDLE> handles;

CRITICAL_SECTION ending_lock;
// The initializer runs during static initialization, so the critical section exists before main
// starts.
bool ending_lock_ready = []() {
    InitializeCriticalSection(&ending_lock);
    return true;
}();

CleanupList cleanups;
void (*break_handler)() = nullptr;
bool handler_installed = false;

void install_handler()
{
    // SetConsoleCtrlHandler adds a routine again each time it is called, so a second registration
    // would make one event call the handler twice.
    if (handler_installed)
        return;
    handler_installed = true;
    SetConsoleCtrlHandler(console_control_event, TRUE);
}

// A lone code page 932 lead byte left at the end of a console write, kept
// for each console handle (standard output and standard error may differ).
struct HeldLead {
    HANDLE console = nullptr;
    std::string byte;
};
HeldLead held_leads[2];

std::string& held_lead_of(HANDLE console)
{
    for (HeldLead& held : held_leads)
        if (held.console == console)
            return held.byte;
    for (HeldLead& held : held_leads)
        if (held.console == nullptr) {
            held.console = console;
            return held.byte;
        }
    // With both slots taken by other consoles, the second is given over and its waiting byte
    // dropped.
    held_leads[1] = HeldLead{console, {}};
    return held_leads[1].byte;
}

} // namespace

int number_for(HANDLE handle)
{
    if (handle == INVALID_HANDLE_VALUE || handle == nullptr)
        return -1;
    std::lock_guard<std::mutex> guard(table_lock);
    // The lowest free slot is reused first: with slots 0 and 2 in use, the next handle gets slot 1
    // and so number 4.
    for (std::size_t i = 0; i < handles.size(); ++i) {
        if (handles[i] == nullptr) {
            handles[i] = handle;
            return static_cast<int>(i) + first_number;
        }
    }
    handles.push_back(handle);
    return static_cast<int>(handles.size()) - 1 + first_number;
}

HANDLE handle_for(int number)
{
    std::lock_guard<std::mutex> guard(table_lock);
    std::size_t i = static_cast<std::size_t>(number - first_number);
    // A number below 3 wraps to a huge index in the cast; the tests before handles[i] keep it from
    // being used.
    if (number < first_number || i >= handles.size() || handles[i] == nullptr)
        return INVALID_HANDLE_VALUE;
    return handles[i];
}

bool close_number(int number)
{
    HANDLE handle = INVALID_HANDLE_VALUE;
    {
        std::lock_guard<std::mutex> guard(table_lock);
        std::size_t i = static_cast<std::size_t>(number - first_number);
        if (number < first_number || i >= handles.size() || handles[i] == nullptr)
            return true;
        handle = handles[i];
        // The slot is emptied before the handle is closed, so no later lookup can return a handle
        // that is already closed.
        handles[i] = nullptr;
    }
    return CloseHandle(handle) != 0;
}

bool is_console(HANDLE handle)
{
    DWORD mode;
    return handle != INVALID_HANDLE_VALUE && handle != nullptr && GetConsoleMode(handle, &mode) != 0;
}

bool write_console(HANDLE console, const char* bytes, std::size_t count)
{
    std::string& held_lead = held_lead_of(console);
    std::string text = held_lead;
    text.append(bytes, count);
    held_lead.clear();
    // A lead byte whose second byte has not come yet waits for the next write.
    std::size_t whole = 0;
    // Walks whole characters from the start, since a trail byte can look like a lead byte or
    // ASCII. For 41 83, whole stops at 1 and 83 is held; a next write of 5C then converts 83 5C
    // together.
    while (whole < text.size()) {
        bool lead = IsDBCSLeadByteEx(932, static_cast<BYTE>(text[whole])) != 0;
        if (lead && whole + 1 == text.size())
            break;
        whole += lead ? 2 : 1;
    }
    held_lead = text.substr(whole);
    text.resize(whole);
    if (text.empty())
        return true;
    int wide_length = MultiByteToWideChar(932, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (wide_length <= 0)
        return false;
    std::wstring wide(static_cast<std::size_t>(wide_length), L'\0');
    MultiByteToWideChar(932, 0, text.data(), static_cast<int>(text.size()), wide.data(), wide_length);
    std::size_t done = 0;
    while (done < wide.size()) {
        DWORD written = 0;
        DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(wide.size() - done, 8192));
        // A call may take fewer units than asked, so done moves by what was written; zero counts
        // as failure, or the loop would never end.
        if (!WriteConsoleW(console, wide.data() + done, chunk, &written, nullptr) || written == 0)
            return false;
        done += written;
    }
    return true;
}

int error_number_of(DWORD code)
{
    switch (code) {
    case ERROR_SUCCESS:
        return 0;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
    case ERROR_INVALID_DRIVE:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
        return EACCES;
    case ERROR_TOO_MANY_OPEN_FILES:
        return EMFILE;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return ENOMEM;
    case ERROR_FILENAME_EXCED_RANGE:
        return ENAMETOOLONG;
    case ERROR_DIRECTORY:
        return ENOTDIR;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    case ERROR_INVALID_HANDLE:
        return EBADF;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
        return EPIPE;
    // Unlisted codes become EIO, so 0 comes back for ERROR_SUCCESS alone.
    default:
        return EIO;
    }
}

BOOL WINAPI console_control_event(DWORD event)
{
    if ((event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) && break_handler) {
        break_handler();
        return TRUE;
    }
    // The program is about to end: the lock is taken and kept, so that
    // nothing is put in place after the cleanups have run.
    EnterCriticalSection(&ending_lock);
    cleanups.run_all();
    // FALSE passes the event on to the next handler, by default the system's, which ends the
    // process.
    return FALSE;
}

void run_before_ending_event(void (*cleanup)())
{
    // Keeps the list from changing while run_all goes through it; after an ending event this waits
    // for good.
    EnterCriticalSection(&ending_lock);
    cleanups.add(cleanup);
    LeaveCriticalSection(&ending_lock);
    install_handler();
}

void set_break_handler(void (*on_break)())
{
    break_handler = on_break;
    install_handler();
}

EndingEventsHeld::EndingEventsHeld()
{
    EnterCriticalSection(&ending_lock);
}

EndingEventsHeld::~EndingEventsHeld()
{
    LeaveCriticalSection(&ending_lock);
}

std::string folder_of(const std::string& name)
{
    return split_name(name, "\\/", true).folder;
}

FileIdentity identity_from(const BY_HANDLE_FILE_INFORMATION& info)
{
    // The high half is widened before the shift, as a 32-bit value can't be shifted by 32. High 1
    // and low 2 give 0x100000002, the same 64-bit form that identity_of_handle reads whole.
    return {info.dwVolumeSerialNumber, (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow, true};
}

} // namespace wave::system::win32
