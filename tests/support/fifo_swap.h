// A name that keeps changing between a regular file and a FIFO on which a
// writer waits, for the tests that a source's kind is judged on the very file
// that is opened, and that nothing is ever read from a FIFO. Each time an open
// of the FIFO for reading releases the writer, it writes bytes of its own
// into the FIFO and then takes back, itself, what is still there: whatever is
// missing was read by someone else.
#pragma once

#include <atomic>
#include <string>
#include <thread>

class FifoSwapper {
public:
    // Makes, in dir, a regular file of file_bytes and a FIFO (under hidden
    // names that no "*.wav" pattern matches), puts the file at dir/name and
    // starts replacing it by the FIFO and the file in turn, each in one
    // rename, as fast as it can, with the writer waiting in its open of the
    // FIFO, ready to write fifo_bytes.
    FifoSwapper(const std::string& dir, const std::string& name, const std::string& file_bytes,
                const std::string& fifo_bytes);
    ~FifoSwapper();
    FifoSwapper(const FifoSwapper&) = delete;
    FifoSwapper& operator=(const FifoSwapper&) = delete;

    // Ends both threads; the counts stay as they were then.
    void stop();

    // How often an open of the FIFO let the writer go on, and how many of the
    // bytes it then wrote into the FIFO another reader took.
    long releases() const { return releases_; }
    long bytes_taken() const { return bytes_taken_; }
    long swaps() const { return swaps_; }

private:
    std::string dir_;
    std::string name_;
    std::atomic<bool> stop_{false};
    std::atomic<long> releases_{0};
    std::atomic<long> bytes_taken_{0};
    std::atomic<long> swaps_{0};
    std::thread writer_;
    std::thread swapper_;
};
