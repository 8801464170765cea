#include "system/directory.h"

#include <cwchar>

#include "system/win32/internal.h"

namespace wave::system {

namespace {

constexpr DWORD passed_over = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_DIRECTORY;

struct Search {
    HANDLE handle = INVALID_HANDLE_VALUE;
    WIN32_FIND_DATAW found{};
    bool has_entry = false;
};

} // namespace

WavSearch::WavSearch() : directory_(new Search)
{
    auto* search = static_cast<Search*>(directory_);
    search->handle = FindFirstFileW(L"*.WAV", &search->found);
    search->has_entry = search->handle != INVALID_HANDLE_VALUE;
}

WavSearch::~WavSearch()
{
    auto* search = static_cast<Search*>(directory_);
    if (search->handle != INVALID_HANDLE_VALUE)
        FindClose(search->handle);
    delete search;
}

bool WavSearch::next(std::string& name, Sighting& seen)
{
    auto* search = static_cast<Search*>(directory_);
    while (search->has_entry) {
        const WIN32_FIND_DATAW entry = search->found;
        search->has_entry = FindNextFileW(search->handle, &search->found) != 0;
        // The search pattern also matches a long name through its short 8.3
        // alias ("theme.wave" as THEME~1.WAV), which is not listed: the
        // name's own extension must be ".wav".
        // The name in UTF-8 whatever the ANSI code page: every name opens.
        if ((entry.dwFileAttributes & passed_over) != 0)
            continue;
        std::string found = win32::utf8_from(entry.cFileName, std::wcslen(entry.cFileName));
        if (has_wav_extension(found.c_str())) {
            name = found;
            seen = {};
            return true;
        }
    }
    return false;
}

} // namespace wave::system
