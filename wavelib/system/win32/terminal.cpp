#include "system/terminal.h"

#include <cstdlib>
#include <deque>
#include <string>

#include "system/win32/internal.h"

namespace wave::system {

namespace {

volatile LONG break_flag = 0;
HANDLE break_event = nullptr;
HANDLE main_thread = nullptr;
// Set while the main thread waits in a read of piped input, the one wait that
// a break cuts short; a copy's reads and writes are never cancelled.
volatile LONG reading_piped_input = 0;

bool input_probed = false;
bool input_is_console = false;
bool input_ended = false;
HANDLE input = INVALID_HANDLE_VALUE;

// Keys decoded from one console event and not yet handed out: a repeat
// count, or the second byte of a double-byte character.
std::deque<InputKey> queued;

DWORD saved_mode = 0;
volatile LONG mode_switched = 0;
bool hooks_installed = false;

// Runs on the thread that the system starts for the console event.
void on_break()
{
    InterlockedExchange(&break_flag, 1);
    if (break_event)
        SetEvent(break_event);
    // A read of piped input under way returns.
    if (main_thread && reading_piped_input)
        CancelSynchronousIo(main_thread);
}

void put_back_saved_mode()
{
    if (InterlockedExchange(&mode_switched, 0))
        SetConsoleMode(input, saved_mode);
}

void install_restore_hooks()
{
    if (hooks_installed)
        return;
    hooks_installed = true;
    std::atexit(put_back_saved_mode);
    // A closed console window, a logoff or a shutdown ends the program with
    // the console's mode as it was found.
    win32::run_before_ending_event(put_back_saved_mode);
}

// Key events only, no line editing, no echo. Ctrl-C stays a control event,
// so it reaches the break even while a copy runs.
void enter_key_mode()
{
    if (mode_switched)
        return;
    if (!GetConsoleMode(input, &saved_mode))
        return;
    install_restore_hooks();
    DWORD mode = saved_mode & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_WINDOW_INPUT |
                                                  ENABLE_MOUSE_INPUT | ENABLE_VIRTUAL_TERMINAL_INPUT);
    mode |= ENABLE_PROCESSED_INPUT;
    if (SetConsoleMode(input, mode))
        mode_switched = 1;
}

void probe_input()
{
    if (input_probed)
        return;
    input_probed = true;
    input = GetStdHandle(STD_INPUT_HANDLE);
    input_is_console = win32::is_console(input);
}

bool is_modifier(WORD key)
{
    switch (key) {
    case VK_SHIFT: case VK_CONTROL: case VK_MENU: case VK_CAPITAL: case VK_NUMLOCK: case VK_SCROLL:
    case VK_LWIN: case VK_RWIN: case VK_APPS: case VK_KANA: case VK_KANJI: case VK_CONVERT:
    case VK_NONCONVERT: case VK_PROCESSKEY: case VK_PAUSE:
        return true;
    default:
        return false;
    }
}

// The code a key without a character gives: the PC scan code of the key,
// with F11 and F12 given as the codes of the enhanced keyboard's BIOS (133,
// 134), as the suite reads them everywhere.
uint8_t scan_code_of_key(const KEY_EVENT_RECORD& key)
{
    if (key.wVirtualKeyCode == VK_F11)
        return scan_f11;
    if (key.wVirtualKeyCode == VK_F12)
        return scan_f12;
    return static_cast<uint8_t>(key.wVirtualScanCode);
}

// Decodes one console key event into the queue.
void decode(const KEY_EVENT_RECORD& key)
{
    if (!key.bKeyDown)
        return;
    int repeat = key.wRepeatCount > 0 ? key.wRepeatCount : 1;
    std::deque<InputKey> keys;
    if (key.uChar.UnicodeChar != 0) {
        std::string bytes = win32::keyboard_bytes(key.uChar.UnicodeChar);
        if (bytes.empty())
            return; // a character code page 932 has not: not a key of this program
        for (char byte : bytes)
            keys.push_back({InputKey::character, static_cast<uint8_t>(byte)});
    } else if (key.wVirtualKeyCode == VK_ESCAPE) {
        // Some consoles (wine's among them) give Esc without its character.
        keys.push_back({InputKey::character, key_escape});
    } else {
        if (is_modifier(key.wVirtualKeyCode) || key.wVirtualScanCode == 0)
            return;
        keys.push_back({InputKey::no_character, scan_code_of_key(key)});
    }
    for (int r = 0; r < repeat; ++r)
        queued.insert(queued.end(), keys.begin(), keys.end());
}

InputKey console_key()
{
    for (;;) {
        if (break_flag)
            return {InputKey::break_wait, 0};
        if (!queued.empty()) {
            InputKey key = queued.front();
            queued.pop_front();
            return key;
        }
        HANDLE waits[2] = {input, break_event};
        DWORD count = break_event ? 2 : 1;
        DWORD rc = WaitForMultipleObjects(count, waits, FALSE, INFINITE);
        if (rc == WAIT_OBJECT_0 + 1)
            continue; // the break, seen at the top
        if (rc != WAIT_OBJECT_0)
            return {InputKey::character, key_enter};
        INPUT_RECORD record;
        DWORD read = 0;
        if (!ReadConsoleInputW(input, &record, 1, &read) || read == 0) {
            input_ended = true;
            return {InputKey::character, key_enter};
        }
        if (record.EventType == KEY_EVENT)
            decode(record.Event.KeyEvent);
    }
}

InputKey piped_key()
{
    if (break_flag)
        return {InputKey::break_wait, 0};
    if (input_ended)
        return {InputKey::character, key_enter};
    uint8_t byte = 0;
    DWORD read = 0;
    InterlockedExchange(&reading_piped_input, 1);
    BOOL ok = !break_flag && ReadFile(input, &byte, 1, &read, nullptr);
    InterlockedExchange(&reading_piped_input, 0);
    if (!ok || read == 0) {
        if (break_flag)
            return {InputKey::break_wait, 0};
        // End of the file or pipe, or no standard input: from now on every
        // key is Enter.
        input_ended = true;
        return {InputKey::character, key_enter};
    }
    if (byte == '\n')
        return {InputKey::character, key_enter};
    return {InputKey::character, byte};
}

} // namespace

namespace win32 {

std::string keyboard_bytes(wchar_t character)
{
    char bytes[4];
    BOOL lossy = FALSE;
    int n = WideCharToMultiByte(932, WC_NO_BEST_FIT_CHARS, &character, 1, bytes, sizeof bytes, nullptr, &lossy);
    if (n <= 0 || lossy)
        return {};
    return std::string(bytes, static_cast<std::size_t>(n));
}

} // namespace win32

void catch_break()
{
    if (!break_event)
        break_event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (!main_thread)
        DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &main_thread, 0, FALSE,
                        DUPLICATE_SAME_ACCESS);
    win32::set_break_handler(on_break);
}

bool take_break()
{
    if (!InterlockedExchange(&break_flag, 0))
        return false;
    if (break_event)
        ResetEvent(break_event);
    return true;
}

InputKey next_key()
{
    probe_input();
    if (!input_is_console)
        return piped_key();
    if (input_ended)
        return {InputKey::character, key_enter};
    enter_key_mode();
    return console_key();
}

void discard_typed_ahead()
{
    probe_input();
    queued.clear();
    if (input_is_console)
        FlushConsoleInputBuffer(input);
}

void restore_terminal()
{
    put_back_saved_mode();
}

bool console_closes_at_end()
{
    probe_input();
    if (!input_is_console)
        return false;
    // Room for two is enough to tell one from more; 0 is a failure, which
    // says nothing of a window of its own.
    DWORD processes[2];
    return GetConsoleProcessList(processes, 2) == 1;
}

} // namespace wave::system
