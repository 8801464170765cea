#include "system/directory.h"

#include <dirent.h>
#include <sys/stat.h>

#include "system/common.h"

namespace wave::system {

namespace {

// A name that begins with "." is a hidden file.
bool is_listed_name(const char* name)
{
    return name[0] != '.' && has_wav_extension(name);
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
        if (is_listed_name(entry->d_name) && is_regular_file(dir, entry)) {
            name = entry->d_name;
            return true;
        }
    }
    return false;
}

} // namespace wave::system
