/*
 * Runs two threads against one name: one swaps what the name refers to, the other sits in a
 * blocking open of the FIFO and counts the readers that release it. They share only the atomic
 * stop flag, and each has its own counter. stop has to end the swapper, then wake the writer,
 * before both are joined.
 */
#include "fifo_swap.h"

#include <cerrno>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

#include "wav_fixture.h"

FifoSwapper::FifoSwapper(const std::string& dir, const std::string& name, const std::string& bytes)
    : dir_(dir), name_(name)
{
    const std::string fifo = dir + "/.swap-fifo";
    const std::string file = dir + "/.swap-file";
    write_file(file, bytes);
    if (::mkfifo(fifo.c_str(), 0666) != 0)
        throw std::runtime_error("cannot make a FIFO");
    writer_ = std::thread([this, fifo] {
        while (!stop_) {
            // Blocks until a reader opens the FIFO.
            int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
            if (fd < 0) {
                if (errno != EINTR)
                    return;
                continue;
            }
            // stop sets the flag before it opens the FIFO, so its own open is not counted.
            if (!stop_)
                ++releases_;
            ::close(fd);
        }
    });
    swapper_ = std::thread([this, dir, name, fifo, file] {
        const std::string target = dir + "/" + name;
        const std::string step = dir + "/.swap-step";
        bool to_fifo = true;
        while (!stop_) {
            ::unlink(step.c_str());
            // The link is a second name for the same FIFO or file, and the rename replaces the
            // target atomically, so once the target exists it is never missing.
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
