/*
 * Starts a program inside a pseudo console, collects what the console draws and can type a key
 * into it. run_in_window_of_its_own makes one pipe for keys and one for the screen, and a reader
 * thread fills a Screen that both threads share under its lock. start_alone launches the program
 * through LONECON.EXE and returns a process handle, which is then watched against a deadline.
 * Closing the console ends the reader, so the final text is taken only after the join.
 */
#include "console_window.h"

#include <mutex>
#include <thread>

#include <windows.h>

#include "run_exe.h"

namespace {

struct Screen {
    std::mutex lock;
    std::string bytes;

    // Converts the whole stream again on each call, holding the lock so that an append cannot move
    // the string's storage meanwhile.
    std::string text()
    {
        std::lock_guard<std::mutex> guard(lock);
        return screen_text(bytes);
    }
};

void read_screen(HANDLE from, Screen& screen)
{
    char buffer[4096];
    DWORD n = 0;
    // Blocks until the console writes and ends when the pipe's write end is closed. The lock is
    // taken only after ReadFile returns, or text() would be stuck while the screen is still.
    while (ReadFile(from, buffer, sizeof buffer, &n, nullptr) && n > 0) {
        std::lock_guard<std::mutex> guard(screen.lock);
        screen.bytes.append(buffer, n);
    }
}

std::string helper_path(const std::string& name)
{
    return windows_path(std::string(WAVE_TEST_HELPER_DIR) + "/" + name);
}

// The program, started by LONECON.EXE in the pseudo console and resumed once
// LONECON.EXE has gone; nullptr when it could not be started.
HANDLE start_alone(HPCON console, const std::string& line, const std::string& cwd)
{
    SIZE_T size = 0;
    // Without a buffer this call fails by design and only reports the size needed. The storage
    // must outlive the CreateProcessA calls, which read the list through si.
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::string storage(size, '\0');
    auto attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
    if (!InitializeProcThreadAttributeList(attributes, 1, 0, &size) ||
        !UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_PSEUDOCONSOLE, console, sizeof console,
                                   nullptr, nullptr))
        return nullptr;
    STARTUPINFOEXA si{};
    si.StartupInfo.cb = sizeof si;
    // The three handles stay null, so the child does not take over this process's redirected
    // streams in place of the console's.
    si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    si.lpAttributeList = attributes;
    PROCESS_INFORMATION pi{};
    std::string command = line;
    BOOL started = FALSE;
    // As run_exe: a start under wine can fail now and then before anything ran.
    for (int attempt = 0; attempt < 10 && !started; ++attempt) {
        if (attempt > 0)
            Sleep(300);
        started = CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, EXTENDED_STARTUPINFO_PRESENT,
                                 nullptr, cwd.empty() ? nullptr : cwd.c_str(), &si.StartupInfo, &pi);
    }
    DeleteProcThreadAttributeList(attributes);
    if (!started)
        return nullptr;
    WaitForSingleObject(pi.hProcess, 30000);
    // LONECON.EXE hands over the suspended thread's ID as its exit code. STILL_ACTIVE means it was
    // still running after the 30 seconds, so there is no ID.
    DWORD thread_id = 0;
    GetExitCodeProcess(pi.hProcess, &thread_id);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    HANDLE thread = thread_id != 0 && thread_id != STILL_ACTIVE
                        ? OpenThread(THREAD_SUSPEND_RESUME | THREAD_QUERY_INFORMATION, FALSE, thread_id)
                        : nullptr;
    if (!thread)
        return nullptr;
    // Opened while the thread is still suspended: once resumed, a short program could be gone
    // before there was a handle to it.
    HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION | PROCESS_TERMINATE, FALSE,
                                 GetProcessIdOfThread(thread));
    ResumeThread(thread);
    CloseHandle(thread);
    return process;
}

} // namespace

WindowRun run_in_window_of_its_own(const std::string& name, const std::string& tail, const WindowOptions& options)
{
    WindowRun run;
    HANDLE keys_read, keys_write, screen_read, screen_write;
    if (!CreatePipe(&keys_read, &keys_write, nullptr, 0))
        return run;
    if (!CreatePipe(&screen_read, &screen_write, nullptr, 0))
        return run;
    HPCON console = nullptr;
    if (CreatePseudoConsole({100, 30}, keys_read, screen_write, 0, &console) != S_OK)
        return run;
    // The pseudo console holds its own copies.
    CloseHandle(keys_read);
    // If this copy stayed open, the reader would never see the end of the pipe and the join would
    // hang.
    CloseHandle(screen_write);
    Screen screen;
    std::thread reader(read_screen, screen_read, std::ref(screen));

    std::string line = "\"" + helper_path("LONECON.EXE") + "\" ";
    if (!options.stdout_path.empty())
        line += "-o " + options.stdout_path + " ";
    line += "\"" + exe_path(name) + "\"" + tail;
    HANDLE process = start_alone(console, line, options.cwd);
    run.started = process != nullptr;
    if (process) {
        DWORD deadline = GetTickCount() + static_cast<DWORD>(options.timeout_seconds) * 1000;
        if (!options.key_after.empty()) {
            while (screen.text().find(options.key_after) == std::string::npos &&
                   WaitForSingleObject(process, 100) == WAIT_TIMEOUT && GetTickCount() < deadline) {
            }
            // Long enough for a program that would not wait to have ended.
            run.waited = WaitForSingleObject(process, 1000) == WAIT_TIMEOUT;
            DWORD written = 0;
            WriteFile(keys_write, options.key.data(), static_cast<DWORD>(options.key.size()), &written, nullptr);
        }
        // Zero once the deadline has passed, as the unsigned subtraction would otherwise wrap to a
        // huge wait.
        DWORD left = deadline > GetTickCount() ? deadline - GetTickCount() : 0;
        if (WaitForSingleObject(process, left) == WAIT_TIMEOUT) {
            TerminateProcess(process, 1);
            run.timed_out = true;
            // TerminateProcess does not wait for the end; without this the exit code could still
            // read STILL_ACTIVE.
            WaitForSingleObject(process, INFINITE);
        }
        DWORD code = 0;
        GetExitCodeProcess(process, &code);
        run.exit_code = static_cast<int>(code);
        CloseHandle(process);
    }
    // The console writes what is left, then closes its end of the screen.
    ClosePseudoConsole(console);
    reader.join();
    CloseHandle(screen_read);
    CloseHandle(keys_write);
    run.screen = screen.text();
    return run;
}
