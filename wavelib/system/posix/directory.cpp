#include "system/directory.h"

#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

namespace wave::system {

namespace {

bool has_wav_extension(const char* name)
{
    std::size_t length = std::strlen(name);
    if (length < 5 || name[0] == '.')
        return false;
    const char* ext = name + length - 4;
    return ext[0] == '.' && (ext[1] | 0x20) == 'w' && (ext[2] | 0x20) == 'a' && (ext[3] | 0x20) == 'v';
}

// d_type answers for most entries without a system call; only links and
// entries of unknown type are looked up, following the link.
bool is_regular_file(DIR* dir, const struct dirent* entry)
{
    if (entry->d_type == DT_REG)
        return true;
    if (entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN)
        return false;
    struct stat st;
    return ::fstatat(::dirfd(dir), entry->d_name, &st, 0) == 0 && S_ISREG(st.st_mode);
}

} // namespace

WavSearch::WavSearch() : directory_(::opendir("."))
{
}

WavSearch::~WavSearch()
{
    if (directory_)
        ::closedir(static_cast<DIR*>(directory_));
}

bool WavSearch::next(std::string& name)
{
    DIR* dir = static_cast<DIR*>(directory_);
    if (!dir)
        return false;
    while (const struct dirent* entry = ::readdir(dir)) {
        if (has_wav_extension(entry->d_name) && is_regular_file(dir, entry)) {
            name = entry->d_name;
            return true;
        }
    }
    return false;
}

} // namespace wave::system
