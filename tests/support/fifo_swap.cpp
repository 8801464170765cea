#include "fifo_swap.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

#include "wav_fixture.h"

namespace {

// The bytes a reader left in the FIFO, read back without waiting, up to
// limit.
long left_in_fifo(const std::string& fifo, long limit)
{
    int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return 0;
    long left = 0;
    char buffer[4096];
    while (left < limit) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        left += n;
    }
    ::close(fd);
    return left;
}

} // namespace

FifoSwapper::FifoSwapper(const std::string& dir, const std::string& name, const std::string& file_bytes,
                         const std::string& fifo_bytes)
    : dir_(dir), name_(name)
{
    const std::string fifo = dir + "/.swap-fifo";
    const std::string file = dir + "/.swap-file";
    write_file(file, file_bytes);
    if (::mkfifo(fifo.c_str(), 0666) != 0)
        throw std::runtime_error("cannot make a FIFO");
    // The name is there from the start, so that no run finds it missing.
    if (::link(file.c_str(), (dir + "/" + name).c_str()) != 0)
        throw std::runtime_error("cannot put the file at the name");
    writer_ = std::thread([this, fifo, fifo_bytes] {
        // A reader that closed before the write leaves EPIPE, not the end
        // of the test program.
        sigset_t pipe_signal;
        sigemptyset(&pipe_signal);
        sigaddset(&pipe_signal, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
        while (!stop_) {
            // Blocks until a reader opens the FIFO.
            int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
            if (fd < 0) {
                if (errno != EINTR)
                    return;
                continue;
            }
            if (stop_) {
                ::close(fd);
                break;
            }
            ++releases_;
            ssize_t written = ::write(fd, fifo_bytes.data(), fifo_bytes.size());
            if (written > 0)
                bytes_taken_ += written - left_in_fifo(fifo, written);
            ::close(fd);
        }
    });
    swapper_ = std::thread([this, dir, name, fifo, file] {
        const std::string target = dir + "/" + name;
        const std::string step = dir + "/.swap-step";
        bool to_fifo = true;
        while (!stop_) {
            ::unlink(step.c_str());
            if (::link((to_fifo ? fifo : file).c_str(), step.c_str()) == 0 &&
                ::rename(step.c_str(), target.c_str()) == 0)
                ++swaps_;
            to_fifo = !to_fifo;
        }
        ::unlink(step.c_str());
    });
}

void FifoSwapper::stop()
{
    // A second call, such as the destructor's after an explicit stop, returns here and joins
    // nothing twice.
    if (stop_.exchange(true))
        return;
    swapper_.join();
    // The writer still waits in its open: a reader of the test's own ends
    // the wait, uncounted.
    int fd = ::open((dir_ + "/.swap-fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // The read end stays open until the join, so a writer that reaches its open only now still
    // finds a reader.
    writer_.join();
    if (fd >= 0)
        ::close(fd);
}

FifoSwapper::~FifoSwapper()
{
    stop();
}
