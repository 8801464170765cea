// A name that keeps changing between a regular file and a FIFO on which a
// writer waits, for the tests that a source's kind is judged on the very file
// that is opened: the writer counts every time an open of the FIFO for
// reading released it.
#pragma once

#include <atomic>
#include <string>
#include <thread>

class FifoSwapper {
public:
    // Makes, in dir, a regular file of the given bytes and a FIFO (under
    // hidden names that no "*.wav" pattern matches) and starts replacing
    // dir/name by one and the other in turn, each in one rename, as fast as
    // it can, with the writer waiting in its open of the FIFO.
    FifoSwapper(const std::string& dir, const std::string& name, const std::string& bytes);
    ~FifoSwapper();
    FifoSwapper(const FifoSwapper&) = delete;
    FifoSwapper& operator=(const FifoSwapper&) = delete;

    // Ends both threads; releases() stays as it was then.
    void stop();

    long releases() const { return releases_; }
    long swaps() const { return swaps_; }

private:
    std::string dir_;
    std::string name_;
    std::atomic<bool> stop_{false};
    std::atomic<long> releases_{0};
    std::atomic<long> swaps_{0};
    std::thread writer_;
    std::thread swapper_;
};
