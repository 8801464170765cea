// The search for "*.WAV" files in the current directory.
//
// Entries come in the order the directory holds them (readdir's order), never
// sorted. An entry is returned when its name ends in ".wav" in any letter
// case with at least one byte before the dot, does not begin with "." (a
// hidden file), and is a regular file once a symbolic link is followed.
// Directories, devices, FIFOs, sockets and dangling links are passed over
// without being opened. Names are given as the directory holds them, each
// with what the search saw of it, for its open (system/files.h).
#pragma once

#include <string>

#include "system/files.h"

namespace wave::system {

class WavSearch {
public:
    // Starts the search in the current directory.
    WavSearch();
    ~WavSearch();
    WavSearch(const WavSearch&) = delete;
    WavSearch& operator=(const WavSearch&) = delete;

    // Advances to the next entry. False at the end of the directory and on
    // any error of the search, which ends the scan the same way.
    bool next(std::string& name, Sighting& seen);

private:
    void* directory_;
};

} // namespace wave::system
