// A second process's worth of mischief for the tests of how outputs are
// written: a thread that keeps changing what a name in the row's directory
// is, and the checks that a run left no stray file behind.
#pragma once

#include <atomic>
#include <string>
#include <thread>
#include <vector>

// Flips path, as fast as it can until destroyed, between absent and a
// symbolic link to each of the targets in turn; whatever a run has put at
// the name meanwhile is removed again.
class NameFlipper {
public:
    NameFlipper(std::string path, std::vector<std::string> targets);
    ~NameFlipper();
    NameFlipper(const NameFlipper&) = delete;
    NameFlipper& operator=(const NameFlipper&) = delete;

    long flips() const { return flips_; }

private:
    std::string path_;
    std::vector<std::string> targets_;
    std::atomic<bool> stop_{false};
    std::atomic<long> flips_{0};
    std::thread thread_;
};

// The device and inode behind a name, so that a test can tell that a name
// still leads to the very same file.
std::string inode_of(const std::string& path);

// The entries of a directory whose names are not among the expected ones.
std::vector<std::string> unexpected_entries(const std::string& dir, const std::vector<std::string>& expected);
