// BRKPROBE.EXE EVENT WHERE: the keyboard break of the interactive program,
// delivered as the system delivers it, by a call of the console control
// handler that the library registers (wine cannot raise Ctrl-Break). EVENT is
// c (Ctrl-C) or break (Ctrl-Break); WHERE is where the program stands when
// it comes: "write" (before a console write), "key" (before a key wait,
// with a key ready in standard input) or "wait" (during a key wait on a
// pipe that stays open and empty). A break not taken lets the program go on
// to write "went on" and end with 0.
#include <cstring>
#include <thread>

#include <windows.h>

#include "console.h"
#include "keyboard.h"
#include "system/win32/internal.h"

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    DWORD event = std::strcmp(argv[1], "break") == 0 ? CTRL_BREAK_EVENT : CTRL_C_EVENT;
    std::string where = argv[2];
    wave::catch_keyboard_break();
    wave::write_text("before");
    wave::end_line();
    wave::flush_console();
    if (where == "wait") {
        HANDLE keys_read, keys_write;
        if (!CreatePipe(&keys_read, &keys_write, nullptr, 0))
            return 2;
        SetStdHandle(STD_INPUT_HANDLE, keys_read);
        // The system runs the handler on a thread of its own.
        std::thread([event] {
            Sleep(500);
            wave::system::win32::console_control_event(event);
        }).detach();
        wave::read_key();
    } else {
        if (!wave::system::win32::console_control_event(event))
            return 3;
        if (where == "key")
            wave::read_key();
    }
    wave::write_text("went on");
    wave::end_line();
    wave::exit_program(wave::exit_success);
}
