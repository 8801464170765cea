// One copy asked of the programs by the tests of how the copy moves data:
// the checker's repair or a cut, with the range of the source's data that
// the output must hold; and a wait for a copy to be under way.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "run_program.h"

struct Copy {
    std::string name;
    std::vector<std::string> args;
    bool repair;
    int64_t skip; // bytes of data left out before the range
    int64_t count;
};

// Runs the copy in dir: the repair answers yes to the update and keeps
// everything else.
RunResult run_copy(const std::string& dir, const Copy& c);

// Where the copy's output is: the repair's copy of X.WAV, or O.WAV.
std::string output_of(const std::string& dir, const Copy& c);

// Waits until the file that the inotify descriptor watches (IN_ACCESS) has
// been read count times; false when 20 s pass without a read.
bool wait_for_reads(int watch, int count);
