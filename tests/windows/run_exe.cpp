/*
 * Starts a Windows program on chosen standard handles and brings back its exit code and what it
 * wrote. run_exe opens the child's end of each stream, marks it inheritable, starts the process
 * and then closes its own copies of those ends. After that, one thread per pipe collects the
 * output while the calling thread feeds standard input and waits for the end. The order matters: a
 * child's end still open here would keep a pipe from ever reporting its end, and reading only
 * after the wait could block a child that writes much. The path helpers give files the form
 * Windows expects.
 */
#include "run_exe.h"

#include <stdexcept>
#include <thread>
#include <vector>

#include <windows.h>

namespace {

HANDLE inheritable(HANDLE handle)
{
    SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    return handle;
}

// Neither end is inheritable at first; run_exe marks only the child's. A child that inherited the
// write end of its own standard input would never see that input end.
void make_pipe(HANDLE& read_end, HANDLE& write_end)
{
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, FALSE};
    if (!CreatePipe(&read_end, &write_end, &sa, 0))
        throw std::runtime_error("CreatePipe failed");
}

// Ends when ReadFile fails, as it does once the last write handle is closed and the pipe is empty.
// The string belongs to the reading thread until that thread is joined.
void drain(HANDLE handle, std::string& into)
{
    char buffer[65536];
    DWORD n = 0;
    while (ReadFile(handle, buffer, sizeof buffer, &n, nullptr) && n > 0)
        into.append(buffer, n);
}

HANDLE open_appending(const std::string& path, bool data_only)
{
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE handle = CreateFileW(wide(path).c_str(), data_only ? FILE_APPEND_DATA | SYNCHRONIZE : GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        throw std::runtime_error("cannot open " + path + " for appending");
    LARGE_INTEGER zero{};
    // A handle opened with GENERIC_WRITE starts at offset 0 and would write over the existing
    // text; this moves it to the end first.
    SetFilePointerEx(handle, zero, nullptr, FILE_END);
    return handle;
}

HANDLE open_nul(DWORD access)
{
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    return CreateFileA("NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0, nullptr);
}

} // namespace

std::wstring wide(const std::string& utf8)
{
    // MultiByteToWideChar treats a length of 0 as an error, so empty text is answered here. The
    // first call below only counts the UTF-16 units, the second fills them in.
    if (utf8.empty())
        return {};
    int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), length);
    return out;
}


std::string windows_path(const std::string& path)
{
    std::string out = path;
    for (char& c : out)
        if (c == '/')
            c = '\\';
    // Looks at the path as given, since its slashes in the copy are already turned: /home/x
    // becomes Z:\home\x, while C:/x becomes C:\x without a prefix.
    if (!path.empty() && path[0] == '/')
        out = "Z:" + out;
    return out;
}

std::string exe_path(const std::string& name)
{
    return windows_path(std::string(WAVE_BIN_DIR) + "/" + name + ".EXE");
}

std::string examples_path()
{
    return windows_path(std::string(WAVE_SOURCE_DIR) + "/examples");
}

ExeResult run_exe(const std::string& name, const std::string& tail, const ExeOptions& options)
{
    ExeResult result;
    HANDLE in_read = nullptr, in_write = nullptr, out_read = nullptr, out_write = nullptr;
    HANDLE err_read = nullptr, err_write = nullptr;

    // Empty stdin_data still makes a pipe, which is closed without a byte; only nullopt gives NUL.
    if (options.stdin_data)
        make_pipe(in_read, in_write);
    else
        in_read = open_nul(GENERIC_READ);
    if (!options.stderr_append_path.empty())
        err_write = open_appending(options.stderr_append_path, options.append_data_only);
    else
        make_pipe(err_read, err_write);
    // The first setting that applies wins: the append path, then no_stdout, then stdout_path, and
    // a pipe if none is set.
    if (!options.stdout_append_path.empty()) {
        out_write = open_appending(options.stdout_append_path, options.append_data_only);
    } else if (options.no_stdout) {
        out_write = nullptr;
    } else if (!options.stdout_path.empty()) {
        SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
        // CREATE_ALWAYS would empty the file, so the read-only case opens it as it stands.
        out_write = CreateFileA(options.stdout_path.c_str(), options.stdout_read_only ? GENERIC_READ : GENERIC_WRITE,
                                FILE_SHARE_READ, &sa, options.stdout_read_only ? OPEN_EXISTING : CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
        if (out_write == INVALID_HANDLE_VALUE)
            throw std::runtime_error("cannot create " + options.stdout_path);
    } else {
        make_pipe(out_read, out_write);
        if (options.stdout_reader_gone) {
            // With the only read end closed before the start, the child's writes fail as on a
            // broken pipe.
            CloseHandle(out_read);
            out_read = nullptr;
        }
    }

    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = inheritable(in_read);
    si.hStdOutput = out_write ? inheritable(out_write) : nullptr;
    si.hStdError = inheritable(err_write);

    std::string application = options.application.empty() ? exe_path(name) : options.application;
    std::wstring line = wide(name + tail);
    // CreateProcessW may write into the command line, so it gets a buffer of its own, closed with
    // a zero.
    std::vector<wchar_t> command(line.begin(), line.end());
    command.push_back(L'\0');
    const std::wstring cwd = wide(options.cwd);
    PROCESS_INFORMATION pi{};
    // Under wine a process start fails now and then on a loaded machine,
    // before the program has run at all; trying again a few times changes
    // nothing of what the test sees of the program.
    BOOL started = FALSE;
    DWORD error = 0;
    for (int attempt = 0; attempt < 10 && !started; ++attempt) {
        if (attempt > 0)
            Sleep(300);
        started = CreateProcessW(wide(application).c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                 cwd.empty() ? nullptr : cwd.c_str(), &si, &pi);
        if (!started)
            error = GetLastError();
    }
    // The child holds its own copies now.
    CloseHandle(in_read);
    // Until this copy is closed, drain would wait for more output even after the child has ended.
    if (out_write)
        CloseHandle(out_write);
    CloseHandle(err_write);
    if (!started)
        throw std::runtime_error("CreateProcessW failed for " + application + " (error " + std::to_string(error) +
                                 ")");

    std::thread out_thread;
    if (out_read)
        out_thread = std::thread(drain, out_read, std::ref(result.out));
    std::thread err_thread;
    if (err_read)
        err_thread = std::thread(drain, err_read, std::ref(result.err));
    if (in_write) {
        DWORD written;
        if (!options.stdin_data->empty())
            WriteFile(in_write, options.stdin_data->data(), static_cast<DWORD>(options.stdin_data->size()), &written,
                      nullptr);
        // Closing the pipe is what the program sees as the end of its input.
        CloseHandle(in_write);
    }

    if (WaitForSingleObject(pi.hProcess, static_cast<DWORD>(options.timeout_seconds) * 1000) == WAIT_TIMEOUT) {
        TerminateProcess(pi.hProcess, 1);
        result.timed_out = true;
        // Termination is not immediate; without this wait the exit code could still be that of a
        // running process. A stopped program reports 1, so timed_out is what tells it from an
        // ordinary failure.
        WaitForSingleObject(pi.hProcess, INFINITE);
    }
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    result.exit_code = static_cast<int>(code);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    // The threads write into result and read from the handles, so both are joined before the
    // handles are closed and the result is returned.
    if (out_thread.joinable())
        out_thread.join();
    if (err_thread.joinable())
        err_thread.join();
    if (out_read)
        CloseHandle(out_read);
    if (err_read)
        CloseHandle(err_read);
    return result;
}
