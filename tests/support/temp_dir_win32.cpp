/*
 * Makes a directory in the user's temporary folder, named after the process and a running number,
 * and removes the tree when the object goes.
 */
#include "temp_dir.h"

#include <filesystem>
#include <stdexcept>
#include <string>

#include <windows.h>

TempDir::TempDir()
{
    char base[MAX_PATH + 1];
    DWORD length = GetTempPathA(sizeof base, base);
    // When the buffer is too small the call returns the size it needs, so a length above MAX_PATH
    // means that base was not filled.
    if (length == 0 || length > MAX_PATH)
        throw std::runtime_error("no temporary folder");
    // Shared by the objects of the process, so each try takes a new number. The process id keeps
    // programs running at once apart.
    static unsigned counter = 0;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        std::string candidate = std::string(base) + "wavesuite-" + std::to_string(GetCurrentProcessId()) + "-" +
                                std::to_string(counter++);
        if (CreateDirectoryA(candidate.c_str(), nullptr)) {
            path_ = candidate;
            return;
        }
        // Only a taken name, perhaps left by an earlier process with the same id, is worth another
        // number.
        if (GetLastError() != ERROR_ALREADY_EXISTS)
            break;
    }
    throw std::runtime_error("CreateDirectoryA failed");
}

TempDir::~TempDir()
{
    std::error_code ec;
    // Tests leave read-only files; the attribute goes first.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        SetFileAttributesA(it->path().string().c_str(), FILE_ATTRIBUTE_NORMAL);
    std::filesystem::remove_all(path_, ec);
}
