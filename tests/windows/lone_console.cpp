// LONECON.EXE: started in a console of its own, it starts the command line
// after its own name on that console, suspended, and ends, handing the new
// program's thread id back as its exit code. Once it has ended and the
// program is resumed, the console has that program alone, as a program
// double-clicked in Explorer has its window. Wine gives a program of a new
// pseudo console no console handles, so they are opened here and passed on.
// With "-o FILE" first, standard output goes to the file instead.
#include <string>

#include <windows.h>

int main()
{
    std::string line = GetCommandLineA();
    std::size_t end = line[0] == '"' ? line.find('"', 1) + 1 : line.find(' ');
    std::string tail = end >= line.size() ? "" : line.substr(end + 1);
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    HANDLE in = CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                            OPEN_EXISTING, 0, nullptr);
    HANDLE screen = CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                &inherited, OPEN_EXISTING, 0, nullptr);
    HANDLE out = screen;
    if (tail.rfind("-o ", 0) == 0) {
        std::size_t name_end = tail.find(' ', 3);
        std::string name = tail.substr(3, name_end - 3);
        tail = name_end == std::string::npos ? "" : tail.substr(name_end + 1);
        out = CreateFileA(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherited, CREATE_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    if (in == INVALID_HANDLE_VALUE || screen == INVALID_HANDLE_VALUE || out == INVALID_HANDLE_VALUE)
        return 0;
    STARTUPINFOA si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = in;
    si.hStdOutput = out;
    si.hStdError = screen;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessA(nullptr, tail.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr, nullptr, &si, &pi))
        return 0;
    return static_cast<int>(pi.dwThreadId);
}
