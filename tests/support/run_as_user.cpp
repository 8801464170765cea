/*
 * Runs a program under another uid by forking a child that gives up root, calls run_program and
 * sends the result back over a pipe. The bytes are three ints, then out and err, each with its
 * length in front; both sides must keep that order. other_user_skip_reason uses the same path to
 * probe whether a program can be reached at all.
 */
#include "run_as_user.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <map>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "temp_dir.h"

namespace {

// The order matters: after setuid the process no longer has the right to change its groups or gid.
bool drop_to_other_user()
{
    return ::setgroups(0, nullptr) == 0 && ::setgid(other_user_id) == 0 && ::setuid(other_user_id) == 0;
}

void write_all(int fd, const void* data, std::size_t size)
{
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
}

void write_text(int fd, const std::string& text)
{
    // The length in front lets the text hold any byte: "ab" goes out as eight bytes holding 2,
    // then the two letters.
    uint64_t size = text.size();
    write_all(fd, &size, sizeof size);
    write_all(fd, text.data(), text.size());
}

std::string read_all(int fd)
{
    std::string bytes;
    char buffer[65536];
    // Ends only when every write end is closed, so the parent must close its own first.
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return bytes;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
}

// Reads back what write_text wrote, from position at on.
std::string take_text(const std::string& bytes, std::size_t& at)
{
    uint64_t size = 0;
    // A missing length gives an empty text, and substr below cuts a short text to what is there.
    if (at + sizeof size > bytes.size())
        return {};
    std::memcpy(&size, bytes.data() + at, sizeof size);
    at += sizeof size;
    std::string text = bytes.substr(at, static_cast<std::size_t>(size));
    at += text.size();
    return text;
}

} // namespace

bool can_run_as_other_user()
{
    // Tried in a child because the switch cannot be undone; the static keeps the answer for later
    // calls.
    static const bool possible = [] {
        if (::geteuid() != 0)
            return false;
        pid_t pid = ::fork();
        if (pid < 0)
            return false;
        if (pid == 0)
            _exit(drop_to_other_user() ? 0 : 1);
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }();
    return possible;
}

RunResult run_program_as_other_user(const std::string& path, const std::vector<std::string>& args,
                                    const RunOptions& options)
{
    // The child switches user, runs the program the usual way and sends the
    // result back through a pipe; it never returns into the test framework.
    int channel[2];
    // O_CLOEXEC keeps the write end out of the program that is run, so that a process it leaves
    // behind cannot hold up read_all.
    if (::pipe2(channel, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        ::close(channel[0]);
        RunResult r;
        r.exit_code = 126;
        if (drop_to_other_user()) {
            try {
                r = run_program(path, args, options);
            } catch (...) {
                // An exception must not unwind into the forked copy of the test framework; exit
                // code 1 makes the parent throw instead.
                _exit(1);
            }
        }
        int fields[3] = {r.exit_code, r.signal, r.timed_out ? 1 : 0};
        write_all(channel[1], fields, sizeof fields);
        write_text(channel[1], r.out);
        write_text(channel[1], r.err);
        _exit(0);
    }
    ::close(channel[1]);
    // Read before waiting: a result larger than the pipe holds would block the child in write, and
    // waitpid would then never return.
    std::string bytes = read_all(channel[0]);
    ::close(channel[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    int fields[3];
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || bytes.size() < sizeof fields)
        throw std::runtime_error("the child running as the other user failed");
    std::memcpy(fields, bytes.data(), sizeof fields);
    std::size_t at = sizeof fields;
    RunResult result;
    result.exit_code = fields[0];
    result.signal = fields[1];
    result.timed_out = fields[2] != 0;
    result.out = take_text(bytes, at);
    result.err = take_text(bytes, at);
    return result;
}

void hand_to_runner(const std::string& path)
{
    // lchown changes a symbolic link itself, not its target. Without root nothing is changed.
    if (::geteuid() == 0 && ::lchown(path.c_str(), other_user_id, other_user_id) != 0)
        throw std::runtime_error("chown failed");
}

std::string other_user_skip_reason(const std::string& name, const std::string& usage_screen, int timeout_seconds)
{
    if (!can_run_as_other_user())
        return "the tests run as root and cannot switch to uid 65534 here, and root passes every "
               "permission check this row is about";
    // Kept by name alone, so the first call's usage_screen and timeout settle the answer for later
    // ones.
    static std::map<std::string, bool> reaches;
    auto known = reaches.find(name);
    if (known == reaches.end()) {
        // Opened to 0755 below, so that the other user can enter it as working directory.
        TempDir place;
        ::chmod(place.path().c_str(), 0755);
        RunOptions options;
        options.cwd = place.path();
        options.timeout_seconds = timeout_seconds;
        RunResult r = run_program_as_other_user(program_path(name), {}, options);
        // Run without arguments, the program must exit with 1 and print exactly the usage screen;
        // a failed switch (126) or exec (127) counts as out of reach.
        known = reaches.emplace(name, r.exit_code == 1 && r.out == usage_screen).first;
    }
    if (!known->second)
        return "uid 65534 cannot run " + program_path(name) + " (a directory on its way is closed to other users)";
    return "";
}
