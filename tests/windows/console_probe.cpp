// CONPROBE.EXE: runs the command line after its own name on the console it
// was given and shows the console's input mode before and after, and the
// program's exit code: "mode N", then "mode N exit C" on lines of their own.
// Its own Ctrl-C handler keeps it running through the program's break.
#include <cstdio>
#include <string>

#include <windows.h>

namespace {

BOOL WINAPI stay(DWORD)
{
    return TRUE;
}

DWORD input_mode()
{
    DWORD mode = 0;
    GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode);
    return mode;
}

} // namespace

int main()
{
    SetConsoleCtrlHandler(stay, TRUE);
    std::string line = GetCommandLineA();
    std::size_t end = line[0] == '"' ? line.find('"', 1) + 1 : line.find(' ');
    std::string tail = end >= line.size() ? "" : line.substr(end + 1);
    std::printf("mode %lu\n", input_mode());
    std::fflush(stdout);
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    // Under wine a process start can fail now and then while the prefix's
    // own services are still starting; the program under test has not run
    // then, so trying again a few times changes nothing of what is tested.
    DWORD error = 0;
    for (int attempt = 0; attempt < 10; ++attempt) {
        if (CreateProcessA(nullptr, tail.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
            error = 0;
            break;
        }
        error = GetLastError();
        Sleep(300);
    }
    if (error != 0) {
        std::printf("cannot run %s (error %lu)\n", tail.c_str(), error);
        return 1;
    }
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    std::printf("mode %lu exit %lu\n", input_mode(), code);
    return 0;
}
