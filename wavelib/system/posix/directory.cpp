#include "system/directory.h"

#include <dirent.h>
#include <sys/stat.h>

#include "system/common.h"
#include "system/posix/internal.h"

namespace wave::system {

namespace {

// A name that begins with "." is a hidden file.
bool is_listed_name(const char* name)
{
    return name[0] != '.' && has_wav_extension(name);
}

// d_type answers for most entries without a system call: a regular file
// there is listed on the entry's word, and opened without following a link.
// Only links and entries of unknown type are looked up, following the link,
// and the file found is the one the open must give.
bool is_regular_file(DIR* dir, const struct dirent* entry, Sighting& seen)
{
    if (entry->d_type == DT_REG) {
        seen = {false, {}};
        return true;
    }
    if (entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN)
        return false;
    struct stat st;
    if (::fstatat(::dirfd(dir), entry->d_name, &st, 0) != 0 || !S_ISREG(st.st_mode))
        return false;
    seen = {true, identity_from(st)};
    return true;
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

bool WavSearch::next(std::string& name, Sighting& seen)
{
    DIR* dir = static_cast<DIR*>(directory_);
    if (!dir)
        return false;
    while (const struct dirent* entry = ::readdir(dir)) {
        if (is_listed_name(entry->d_name) && is_regular_file(dir, entry, seen)) {
            name = entry->d_name;
            return true;
        }
    }
    // The files listed are all closed by the end of the search.
    close_held_listed_files();
    return false;
}

} // namespace wave::system
