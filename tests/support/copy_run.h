// One copy asked of the programs by the tests of how the copy moves data:
// the checker's repair or a cut, with the range of the source's data that
// the output must hold; and a wait for a copy to be under way.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "run_program.h"

struct Copy {
    std::string name;
    std::vector<std::string> args;
    bool repair;
    int64_t skip; // bytes of data left out before the range
    int64_t count;
};

// The two sources of the copy tests, side by side in one folder: S.WAV, the
// cutter's, and X.WAV, the repair's, whose byte rate is one too high; both
// 44100 Hz 16-bit stereo.
class CopySources {
public:
    // Both files of the given length, all holes behind the header.
    void make(const std::string& dir, int64_t length);
    // The same bytes at the same offset of both files.
    void put(int64_t at, const std::string& bytes);
    // What the sources hold at [at, at + count): the bytes put, zeros
    // elsewhere.
    std::string bytes(int64_t at, int64_t count) const;
    const std::vector<std::pair<int64_t, std::string>>& pieces() const { return pieces_; }

private:
    std::string dir_;
    std::vector<std::pair<int64_t, std::string>> pieces_;
};

// The header of the copy's output, as the sources' format and the copy's
// count make it.
std::string expected_header(const Copy& c);

// Writes bytes into the existing file at the offset, through to the disk.
void write_at(const std::string& path, int64_t at, const std::string& bytes);

// Runs the copy in dir: the repair answers yes to the update and keeps
// everything else.
RunResult run_copy(const std::string& dir, const Copy& c);

// Where the copy's output is: the repair's copy of X.WAV, or O.WAV.
std::string output_of(const std::string& dir, const Copy& c);

// Waits until the file that the inotify descriptor watches (IN_ACCESS) has
// been read count times; false when 20 s pass without a read.
bool wait_for_reads(int watch, int count);
