// The writer's first step: the output's name followed to the entry that a
// write would replace, that entry refused or accepted, and the way of
// writing it chosen.
//
// The name is looked at, never opened. Links are followed one by one, each
// read from its own directory's descriptor, under the kernel's rule for
// protected links as fs.protected_symlinks=1 states it, whatever the host's
// setting. The facts come from statx on the directory's O_PATH descriptor.
#include "system/output.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "system/common.h"
#include "system/posix/internal.h"
#include "system/posix/output_steps.h"

namespace wave::system {

namespace {

// "dir/base" into its directory and its last component; false for a name
// with no last component (empty, a trailing slash, "." or "..").
bool split_output_name(const std::string& name, std::string& dir, std::string& base)
{
    SplitName split = split_name(name, "/", false);
    dir = std::move(split.folder);
    base = std::move(split.base);
    return !base.empty() && base != "." && base != "..";
}

// Why a name with no last component, in at_fd, is no file to replace: what
// it leads to, a directory most often.
FileFaultReport without_last_component(int at_fd, const char* name)
{
    if (*name == '\0')
        return system_fault(0);
    struct stat st;
    if (::fstatat(at_fd, name, &st, 0) != 0)
        return system_fault(errno);
    return {S_ISDIR(st.st_mode) ? FileFault::directory : FileFault::not_regular};
}

int open_directory_at(int at_fd, const std::string& dir)
{
    int fd;
    do
        fd = ::openat(at_fd, dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    return above_standard_streams(fd);
}

bool facts_at(int dir_fd, const char* name, int flags, struct statx& facts)
{
    constexpr unsigned wanted = STATX_BASIC_STATS | STATX_MNT_ID;
    return ::statx(dir_fd, name, flags, wanted, &facts) == 0;
}

bool has_attribute(const struct statx& facts, uint64_t attribute)
{
    return (facts.stx_attributes_mask & attribute) && (facts.stx_attributes & attribute);
}

// The kernel's rule for protected links, as fs.protected_symlinks=1 has it:
// a link in a sticky world-writable directory is followed only when the
// caller or the directory's owner owns it.
bool link_may_be_followed(const struct stat& link, const struct stat& dir)
{
    if ((dir.st_mode & (S_ISVTX | S_IWOTH)) != (S_ISVTX | S_IWOTH))
        return true;
    return link.st_uid == ::geteuid() || link.st_uid == dir.st_uid;
}

// Follows the output name to the entry that a write would replace: the
// directory's descriptor in dir_fd and the name inside it in base. Each link
// is read from its own directory's descriptor, and its target's directory
// is opened relative to that descriptor, so the kernel resolves every
// directory and nothing is resolved by path twice. The reason when refused.
FileFaultReport resolve_output(const std::string& name, int& dir_fd, std::string& base)
{
    std::string dir;
    if (!split_output_name(name, dir, base))
        return without_last_component(AT_FDCWD, name.c_str());
    dir_fd = open_directory_at(AT_FDCWD, dir);
    if (dir_fd < 0)
        return system_fault(errno);
    for (int hops = 0;; ++hops) {
        struct stat st;
        if (::fstatat(dir_fd, base.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT && hops == 0)
                return {};
            return system_fault(errno); // a dangling link is a name taken all the same
        }
        if (!S_ISLNK(st.st_mode))
            return {};
        struct stat dir_st;
        if (hops == 40 || ::fstat(dir_fd, &dir_st) != 0)
            return system_fault(hops == 40 ? ELOOP : errno);
        if (!link_may_be_followed(st, dir_st))
            return {FileFault::link_in_shared_directory};
        char target[PATH_MAX];
        ssize_t n = ::readlinkat(dir_fd, base.c_str(), target, sizeof target - 1);
        if (n <= 0)
            return system_fault(n < 0 ? errno : ENOENT);
        target[n] = '\0';
        std::string target_dir;
        if (!split_output_name(target, target_dir, base)) {
            // A link to a directory ("." or "dir/"): never a file to replace.
            return without_last_component(dir_fd, target);
        }
        int next = open_directory_at(dir_fd, target_dir);
        if (next < 0)
            return system_fault(errno);
        ::close(dir_fd);
        dir_fd = next;
    }
}

bool in_our_groups(gid_t group)
{
    if (group == ::getegid())
        return true;
    int count = ::getgroups(0, nullptr);
    if (count <= 0)
        return false;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    count = ::getgroups(count, groups.data());
    for (int i = 0; i < count; ++i)
        if (groups[static_cast<std::size_t>(i)] == group)
            return true;
    return false;
}

// Whether the output may be written at all: what stands at the name and
// what the directory allows, every refusal that would otherwise come only
// at the rename. None when it may; existing receives what stands there.
FileFaultReport refusal_of(int dir_fd, const std::string& base, const struct statx& dir,
                           const FileIdentity& source, Existing& existing)
{
    if (!facts_at(dir_fd, base.c_str(), AT_SYMLINK_NOFOLLOW, existing.facts)) {
        if (errno != ENOENT)
            return system_fault(errno);
        // A new name: the directory must take it. An append-only one takes
        // a new entry (the new file is linked in under its name).
        if (has_attribute(dir, STATX_ATTR_IMMUTABLE))
            return {FileFault::immutable_directory};
        return {};
    }
    existing.present = true;
    const struct statx& file = existing.facts;
    if (S_ISDIR(file.stx_mode))
        return {FileFault::directory};
    if (!S_ISREG(file.stx_mode))
        return {FileFault::not_regular};
    if (same_identity(identity_from(file), source))
        return {FileFault::output_is_source};
    if (has_attribute(file, STATX_ATTR_IMMUTABLE))
        return {FileFault::immutable_file};
    if (has_attribute(file, STATX_ATTR_APPEND))
        return {FileFault::append_only_file};
    if ((file.stx_mask & STATX_MNT_ID) && (dir.stx_mask & STATX_MNT_ID) && file.stx_mnt_id != dir.stx_mnt_id)
        return {FileFault::mount_point};
    FileFaultReport unwritable = write_refusal(file, -1, dir_fd, base.c_str());
    if (unwritable.refused())
        return unwritable;
    const uid_t user = ::geteuid();
    // A sticky directory lets only the file's or the directory's owner
    // replace or remove it.
    if ((dir.stx_mode & S_ISVTX) && user != 0 && file.stx_uid != user && dir.stx_uid != user)
        return {FileFault::others_file_in_shared_directory};
    return {};
}

// How an accepted output is written: by rename, unless the directory cannot
// take a new file or the new file could not be given the existing one's
// owner and group; then in place.
WayOfWriting way_of_writing(int dir_fd, const struct statx& dir, const Existing& existing)
{
    if (!existing.present)
        return WayOfWriting::by_rename;
    const struct statx& file = existing.facts;
    const uid_t user = ::geteuid();
    const bool dir_locked = has_attribute(dir, STATX_ATTR_APPEND) || has_attribute(dir, STATX_ATTR_IMMUTABLE);
    const bool dir_takes_file = !dir_locked && ::faccessat(dir_fd, ".", W_OK | X_OK, AT_EACCESS) == 0;
    const bool owner_kept = user == 0 || (file.stx_uid == user && in_our_groups(file.stx_gid));
    return dir_takes_file && owner_kept ? WayOfWriting::by_rename : WayOfWriting::in_place;
}

// The refusals that the name shows by itself, which begin_output reports
// when it comes to them.
bool shown_by_name(const FileFaultReport& fault)
{
    switch (fault.fault) {
    case FileFault::none:
    case FileFault::system_error:
    case FileFault::directory:
    case FileFault::not_regular:
    case FileFault::no_write_permission:
        return true;
    default:
        return false;
    }
}

} // namespace

JudgedName judge_name(const std::string& name, const FileIdentity& source)
{
    JudgedName judged;
    // A name the kernel would not take in one piece is refused, as an open
    // of it would be, although its directory could be reached on its own.
    if (name.size() >= PATH_MAX) {
        judged.fault = system_fault(ENAMETOOLONG);
        return judged;
    }
    judged.fault = resolve_output(name, judged.dir_fd, judged.base);
    struct statx dir {};
    if (!judged.fault.refused() && !facts_at(judged.dir_fd, "", AT_EMPTY_PATH, dir))
        judged.fault = system_fault(errno);
    if (!judged.fault.refused())
        judged.fault = refusal_of(judged.dir_fd, judged.base, dir, source, judged.existing);
    if (judged.fault.refused()) {
        if (judged.dir_fd >= 0)
            ::close(judged.dir_fd);
        judged.dir_fd = -1;
        return judged;
    }
    judged.way = way_of_writing(judged.dir_fd, dir, judged.existing);
    return judged;
}

FileFaultReport output_acceptable(const std::string& name, const FileIdentity& source)
{
    discard_output();
    JudgedName judged = judge_name(name, source);
    if (judged.dir_fd >= 0)
        ::close(judged.dir_fd);
    return shown_by_name(judged.fault) ? FileFaultReport{} : judged.fault;
}

} // namespace wave::system
