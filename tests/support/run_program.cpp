#include "run_program.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

std::string program_path(const std::string& name)
{
    return std::string(WAVE_BIN_DIR) + "/" + name;
}

namespace {

// The ends of the pipes a child is given; -1 where the stream is not a pipe
// of the test's.
struct Ends {
    int in_read = -1, in_write = -1;
    int out_read = -1, out_write = -1;
    int err_read = -1, err_write = -1;
};

void make_pipe(int& read_end, int& write_end)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    read_end = fds[0];
    write_end = fds[1];
}

void close_end(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// Puts fd at target in the child, or ends it as a shell would when a
// redirection fails.
void place(int fd, int target)
{
    if (fd < 0 || ::dup2(fd, target) < 0)
        _exit(126);
}

// In the child: the streams, the environment and the limits, then become.
[[noreturn]] void child(const RunOptions& o, const Ends& e, bool discard_output, const std::function<void()>& become)
{
    if (!o.cwd.empty() && ::chdir(o.cwd.c_str()) != 0)
        _exit(126);
    if (o.close_stdin)
        ::close(STDIN_FILENO);
    else if (!o.stdin_path.empty())
        place(::open(o.stdin_path.c_str(), o.stdin_flags), STDIN_FILENO);
    else if (e.in_read >= 0)
        place(e.in_read, STDIN_FILENO);
    else
        place(::open("/dev/null", O_RDONLY), STDIN_FILENO);

    if (o.close_stdout)
        ::close(STDOUT_FILENO);
    else if (!o.stdout_path.empty())
        place(::open(o.stdout_path.c_str(), O_WRONLY | O_CREAT | (o.stdout_append ? O_APPEND : O_TRUNC), 0644),
              STDOUT_FILENO);
    else if (discard_output)
        place(::open("/dev/null", O_WRONLY), STDOUT_FILENO);
    else
        place(e.out_write, STDOUT_FILENO);

    if (o.close_stderr)
        ::close(STDERR_FILENO);
    else if (o.stderr_to_stdout)
        place(STDOUT_FILENO, STDERR_FILENO);
    else if (!o.stderr_path.empty())
        place(::open(o.stderr_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644), STDERR_FILENO);
    else if (discard_output)
        place(::open("/dev/null", O_WRONLY), STDERR_FILENO);
    else
        place(e.err_write, STDERR_FILENO);

    // A body that runs without exec would otherwise keep the test's ends
    // open, and never see the end of its own input.
    for (int fd : {e.in_read, e.in_write, e.out_read, e.out_write, e.err_read, e.err_write})
        if (fd > STDERR_FILENO)
            ::close(fd);
    std::signal(SIGINT, SIG_DFL);
    if (!o.locale.empty())
        ::setenv("LC_ALL", o.locale.c_str(), 1);
    if (o.file_size_limit >= 0) {
        std::signal(SIGXFSZ, o.sigxfsz_default ? SIG_DFL : SIG_IGN);
        struct rlimit limit{static_cast<rlim_t>(o.file_size_limit), static_cast<rlim_t>(o.file_size_limit)};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (o.umask >= 0)
        ::umask(static_cast<mode_t>(o.umask));
    // The limits last, so that the steps above do not run into them; exec
    // itself needs no new descriptor, and the program's own memory is what
    // the address-space limit is about.
    if (o.open_files_limit >= 0) {
        // Only the three standard streams stay: whatever else the test
        // runner left open would count against the limit.
        ::close_range(STDERR_FILENO + 1, ~0U, 0);
#if defined(__SANITIZE_ADDRESS__)
        // The sanitizers' leak check at exit needs descriptors of its own.
        ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
#endif
        struct rlimit limit{static_cast<rlim_t>(o.open_files_limit), static_cast<rlim_t>(o.open_files_limit)};
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    if (o.address_space_limit >= 0) {
        struct rlimit limit{static_cast<rlim_t>(o.address_space_limit), static_cast<rlim_t>(o.address_space_limit)};
        ::setrlimit(RLIMIT_AS, &limit);
    }
    become();
    _exit(127);
}

bool ends_with(const std::string& text, const std::string& tail)
{
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), std::string::npos, tail) == 0;
}

RunResult run_child(const RunOptions& o, const std::function<void()>& become)
{
    Ends e;
    const bool stdin_pipe = !o.close_stdin && o.stdin_path.empty() && (o.stdin_data || o.keep_stdin_open || !o.answer_after_output.empty());
    const bool stdout_pipe = !o.close_stdout && o.stdout_path.empty();
    if (stdin_pipe)
        make_pipe(e.in_read, e.in_write);
    if (stdout_pipe) {
        make_pipe(e.out_read, e.out_write);
        if (o.stdout_non_blocking && ::fcntl(e.out_write, F_SETFL, ::fcntl(e.out_write, F_GETFL) | O_NONBLOCK) != 0)
            throw std::runtime_error("cannot make the pipe non-blocking");
        // Nobody reads any more: every write fails at once.
        if (o.stdout_reader_gone)
            close_end(e.out_read);
    }
    if (!o.close_stderr)
        make_pipe(e.err_read, e.err_write);

    std::fflush(nullptr); // nothing buffered by the test may reach the child's output
    pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0)
        child(o, e, false, become);

    close_end(e.in_read);
    close_end(e.out_write);
    close_end(e.err_write);
    if (e.in_write >= 0) {
        // Small inputs fit in the pipe; the child reads them as it goes.
        std::signal(SIGPIPE, SIG_IGN);
        const std::string data = o.stdin_data.value_or("");
        std::size_t done = 0;
        ::fcntl(e.in_write, F_SETFL, O_NONBLOCK);
        while (done < data.size()) {
            ssize_t n = ::write(e.in_write, data.data() + done, data.size() - done);
            if (n <= 0)
                break;
            done += static_cast<std::size_t>(n);
        }
        if (!o.keep_stdin_open && o.answer_after_output.empty())
            close_end(e.in_write);
    }
    if (o.stdout_reader_delay_ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(o.stdout_reader_delay_ms));

    RunResult result;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(o.timeout_seconds);
    const auto kill_at_deadline = [&] {
        result.timed_out = true;
        ::kill(pid, SIGKILL);
    };
    bool signal_sent = o.signal_after_output.empty();
    bool answered = o.answer_after_output.empty();
    struct pollfd fds[2] = {{e.out_read, POLLIN, 0}, {e.err_read, POLLIN, 0}};
    while (fds[0].fd >= 0 || fds[1].fd >= 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            kill_at_deadline();
            break;
        }
        int rc = ::poll(fds, 2, static_cast<int>(left.count()));
        if (rc < 0 && errno == EINTR)
            continue;
        for (auto& f : fds) {
            if (f.fd < 0 || !(f.revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buffer[65536];
            ssize_t n = ::read(f.fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            const bool is_out = &f == &fds[0];
            if (n > 0)
                (is_out ? result.out : result.err).append(buffer, static_cast<std::size_t>(n));
            if (n <= 0 || (is_out && o.stdout_read_once)) {
                ::close(f.fd);
                f.fd = -1;
            }
        }
        // The child sits in its wait once the awaited output is out; the
        // signal is then acted on at once.
        if (!signal_sent && ends_with(result.out, o.signal_after_output)) {
            ::kill(pid, o.signal_to_send);
            signal_sent = true;
        }
        if (!answered && ends_with(result.out, o.answer_after_output)) {
            answered = true;
            if (o.before_answer)
                o.before_answer();
            std::size_t done = 0;
            while (done < o.answer.size()) {
                ssize_t n = ::write(e.in_write, o.answer.data() + done, o.answer.size() - done);
                if (n <= 0)
                    break;
                done += static_cast<std::size_t>(n);
            }
            close_end(e.in_write);
        }
    }
    for (auto& f : fds)
        if (f.fd >= 0)
            ::close(f.fd);
    // The child may still run after closing its output: wait for it, but not
    // past the deadline.
    int status = 0;
    for (;;) {
        pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid || (done < 0 && errno != EINTR))
            break;
        if (std::chrono::steady_clock::now() >= deadline) {
            kill_at_deadline();
            ::waitpid(pid, &status, 0);
            break;
        }
        ::usleep(2000);
    }
    close_end(e.in_write);
    take_status(status, result);
    return result;
}

} // namespace

namespace {

// The argument vector is made before the fork: a child of a test that runs
// threads of its own (a swapper) must not allocate, because another thread
// may have held the allocator's lock at the moment of the fork.
std::vector<char*> argv_of(const std::string& path, const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    return argv;
}

[[noreturn]] void exec_argv(const std::vector<char*>& argv)
{
    std::signal(SIGPIPE, SIG_DFL);
    ::execv(argv[0], argv.data());
    _exit(127);
}

} // namespace

void exec_program(const std::string& path, const std::vector<std::string>& args)
{
    exec_argv(argv_of(path, args));
}

void take_status(int status, RunResult& result)
{
    if (WIFEXITED(status))
        result.exit_code = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.signal = WTERMSIG(status);
}

RunResult run_program(const std::string& path, const std::vector<std::string>& args, const RunOptions& options)
{
    const std::vector<char*> argv = argv_of(path, args);
    return run_child(options, [&] { exec_argv(argv); });
}

RunResult run_in_child(const std::function<int()>& body, const RunOptions& options)
{
    return run_child(options, [&] { _exit(body()); });
}

pid_t start_program(const std::string& path, const std::vector<std::string>& args, const RunOptions& options)
{
    const std::vector<char*> argv = argv_of(path, args);
    std::fflush(nullptr);
    pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0)
        child(options, Ends{}, true, [&] { exec_argv(argv); });
    return pid;
}
