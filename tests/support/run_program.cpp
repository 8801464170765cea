#include "run_program.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

std::string program_path(const std::string& name)
{
    return std::string(WAVE_BIN_DIR) + "/" + name;
}

namespace {

[[noreturn]] void child(const std::string& path, const std::vector<std::string>& args, const RunOptions& o,
                        int in_read, int out_write, int err_write)
{
    if (o.close_stdin) {
        ::close(STDIN_FILENO);
    } else if (in_read >= 0) {
        ::dup2(in_read, STDIN_FILENO);
    } else {
        int null_fd = ::open("/dev/null", O_RDONLY);
        ::dup2(null_fd, STDIN_FILENO);
    }
    if (o.close_stdout) {
        ::close(STDOUT_FILENO);
    } else if (!o.stdout_path.empty()) {
        int fd = ::open(o.stdout_path.c_str(), O_WRONLY | O_CREAT | (o.stdout_append ? O_APPEND : O_TRUNC), 0644);
        if (fd < 0)
            _exit(126);
        ::dup2(fd, STDOUT_FILENO);
    } else {
        ::dup2(out_write, STDOUT_FILENO);
    }
    if (o.stderr_to_stdout) {
        ::dup2(STDOUT_FILENO, STDERR_FILENO);
    } else if (!o.stderr_path.empty()) {
        int fd = ::open(o.stderr_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (fd < 0)
            _exit(126);
        ::dup2(fd, STDERR_FILENO);
    } else {
        ::dup2(err_write, STDERR_FILENO);
    }
    if (!o.locale.empty())
        ::setenv("LC_ALL", o.locale.c_str(), 1);
    if (o.file_size_limit >= 0) {
        std::signal(SIGXFSZ, SIG_IGN);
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
    exec_program(path, args);
}

} // namespace

pid_t fork_in(const std::string& cwd)
{
    pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0 && !cwd.empty() && ::chdir(cwd.c_str()) != 0)
        _exit(126);
    return pid;
}

void exec_program(const std::string& path, const std::vector<std::string>& args)
{
    std::signal(SIGPIPE, SIG_DFL);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(path.c_str(), argv.data());
    _exit(127);
}

void take_status(int status, RunResult& result)
{
    if (WIFEXITED(status))
        result.exit_code = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.signal = WTERMSIG(status);
}

RunResult run_program(const std::string& path, const std::vector<std::string>& args, const RunOptions& o)
{
    int in_pipe[2] = {-1, -1}, out_pipe[2], err_pipe[2];
    if (o.stdin_data && !o.close_stdin && ::pipe2(in_pipe, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    pid_t pid = fork_in(o.cwd);
    if (pid == 0)
        child(path, args, o, in_pipe[0], out_pipe[1], err_pipe[1]);

    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    if (in_pipe[0] >= 0) {
        ::close(in_pipe[0]);
        // Small inputs fit in the pipe; the child reads them as it goes.
        std::signal(SIGPIPE, SIG_IGN);
        const std::string& data = *o.stdin_data;
        std::size_t done = 0;
        ::fcntl(in_pipe[1], F_SETFL, O_NONBLOCK);
        while (done < data.size()) {
            ssize_t n = ::write(in_pipe[1], data.data() + done, data.size() - done);
            if (n <= 0)
                break;
            done += static_cast<std::size_t>(n);
        }
        ::close(in_pipe[1]);
    }

    RunResult result;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(o.timeout_seconds);
    struct pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    int open_count = 2;
    while (open_count > 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            result.timed_out = true;
            ::kill(pid, SIGKILL);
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
            if (n <= 0) {
                ::close(f.fd);
                f.fd = -1;
                --open_count;
            } else {
                (f.fd == out_pipe[0] ? result.out : result.err).append(buffer, static_cast<std::size_t>(n));
            }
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
            result.timed_out = true;
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            break;
        }
        ::usleep(2000);
    }
    take_status(status, result);
    return result;
}
