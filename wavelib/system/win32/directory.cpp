#include "system/directory.h"

#include <windows.h>

#include "system/common.h"

namespace wave::system {

namespace {

constexpr DWORD passed_over = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_DIRECTORY;

struct Search {
    HANDLE handle = INVALID_HANDLE_VALUE;
    WIN32_FIND_DATAA found{};
    bool has_entry = false;
};

} // namespace

WavSearch::WavSearch() : directory_(new Search)
{
    auto* search = static_cast<Search*>(directory_);
    search->handle = FindFirstFileA("*.WAV", &search->found);
    search->has_entry = search->handle != INVALID_HANDLE_VALUE;
}

WavSearch::~WavSearch()
{
    auto* search = static_cast<Search*>(directory_);
    if (search->handle != INVALID_HANDLE_VALUE)
        FindClose(search->handle);
    delete search;
}

bool WavSearch::next(std::string& name)
{
    auto* search = static_cast<Search*>(directory_);
    while (search->has_entry) {
        const WIN32_FIND_DATAA entry = search->found;
        search->has_entry = FindNextFileA(search->handle, &search->found) != 0;
        // The search pattern also matches a long name through its short 8.3
        // alias ("theme.wave" as THEME~1.WAV), which is not listed: the
        // name's own extension must be ".wav".
        if ((entry.dwFileAttributes & passed_over) == 0 && has_wav_extension(entry.cFileName)) {
            name = entry.cFileName;
            return true;
        }
    }
    return false;
}

} // namespace wave::system
