// What the Windows files of the platform layer share among themselves: the
// table that stands a small number for each open file handle, the console
// checks and writes, the mapping of system error codes, and the console
// control events.
#pragma once

#include <cstddef>
#include <string>

#include <windows.h>

#include "system/common.h"
#include "system/files.h"

namespace wave::system::win32 {

// A handle stands in the library as a number above the three standard
// streams, as a descriptor would; -1 for none.
int number_for(HANDLE handle);
HANDLE handle_for(int number);
// Forgets the number and closes its handle; false when the close failed.
bool close_number(int number);

// True when the handle is a console (GetConsoleMode succeeds on it).
bool is_console(HANDLE handle);

// Writes Shift_JIS (code page 932) bytes to a console as the characters they
// stand for, through WriteConsoleW, so that they read right whatever code
// page the console has. A double-byte character split across two calls is
// held back until its second byte comes. False when the console refuses.
bool write_console(HANDLE console, const char* bytes, std::size_t count);

// The C library's error number for a system error code, for the reasons
// given in the suite's own words; 0 for a code it has no number for.
int error_number_of(DWORD code);

// The console control events. A keyboard break (Ctrl-C, Ctrl-Break) goes to
// the break handler when one is installed and the program goes on; every
// other event, and a break without its handler, first runs the cleanups,
// after which the system ends the program.
void run_before_ending_event(void (*cleanup)());
void set_break_handler(void (*on_break)());
// The handler that the system calls for each event, once either of the two
// above has installed it.
BOOL WINAPI console_control_event(DWORD event);

// The code page 932 bytes of a typed character, empty when that code page
// has no exact form of it: the best fit the system would otherwise choose
// types "y" for ÿ or ý and "2" for ².
std::string keyboard_bytes(wchar_t character);

// Held by a step that the cleanups must not interrupt halfway (putting the
// new output in place). Once an ending event has run the cleanups it keeps
// the lock, so no such step starts after them.
class EndingEventsHeld : Uncopyable {
public:
    EndingEventsHeld();
    ~EndingEventsHeld();
};

// The parent folder part of a name, "." when it has none; both "\" and "/"
// separate, and "C:name" stands in the current folder of drive C.
std::string folder_of(const std::string& name);

// The one loop over short reads and the one over short writes: up to count
// bytes, in pieces the system takes, until the end of the file or an error.
// error receives the system's code of the call that failed, 0 when one moved
// nothing. Anything but a console gets the bytes exactly: no text-mode
// translation.
std::size_t read_handle(HANDLE handle, void* buffer, std::size_t count, DWORD& error);
std::size_t write_handle(HANDLE handle, const void* buffer, std::size_t count, DWORD& error);

// Which file the information describes.
FileIdentity identity_from(const BY_HANDLE_FILE_INFORMATION& info);

// Which disk file a handle leads to, whatever access it was opened with: a
// standard stream opened for appending only (">>") may not read the
// attributes that GetFileInformationByHandle asks for, so the file index and
// the volume serial number are asked for one by one, which needs no access
// at all. Unknown for anything but a disk file.
FileIdentity identity_of_handle(HANDLE handle);

// Names. Inside the library a name is UTF-8 (WTF-8 where Windows holds a
// lone surrogate), so that every byte below 80h means what it means in
// ASCII and no byte of a longer character is ever a separator or a dot; the
// system calls get UTF-16.
std::wstring wide_from(const std::string& name);
std::string utf8_from(const wchar_t* wide, std::size_t length);
std::string utf8_from(const std::wstring& wide);

// The UTF-16 name for the file calls: as given, unless its full path is too
// long for the classic limit, which then goes in its "\\?\" form.
std::wstring system_name(const std::string& name);

// The full path in its "\\?\" form, which takes every name as a file's, a
// reserved device name ("aux.wav") and a trailing dot or blank included.
std::wstring verbatim_name(const std::string& name);

// The name as every Win32 call takes it: its full path, a trailing dot or
// blank of the last component dropped ("Y.WAV." is Y.WAV). A name already in
// its "\\?\" form is taken as it is.
std::string win32_form(const std::string& name);

// The base name is one that Windows keeps for a device (CON, PRN, AUX, NUL,
// COM1 to COM9, LPT1 to LPT9, CONIN$, CONOUT$), in any letter case, with or
// without an extension.
bool is_reserved_device_name(const std::string& name);

// For tests: a step run right after the new output has taken its name by
// handle and before the name is looked at again, where another program
// could put something else there; nullptr for none.
void set_step_after_rename(void (*step)());

// The one rule of whether an ordinary disk file may be written, from its
// read-only attribute: none when it may, else why not.
FileFaultReport write_refusal(bool read_only);

} // namespace wave::system::win32
