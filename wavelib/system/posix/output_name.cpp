// The writer's first step: the output's name followed to the entry that a
// write would replace, that entry refused or accepted, and the way of
// writing it chosen.
//
// The name is looked at, never opened. It is walked component by component
// from directory descriptors, and every link met on the way is followed by
// this code, not by the kernel, under the kernel's rule for protected links
// as fs.protected_symlinks=1 states it, whatever the host's setting. The
// facts come from statx on the directory's O_PATH descriptor.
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

// As many links as the kernel follows in one lookup before it gives ELOOP.
constexpr int most_links = 40;

// One entry of a directory, as itself: a link is not followed, a device or
// a FIFO is not opened. -1 with errno set.
int open_entry(int dir_fd, const char* name, int flags)
{
    int fd;
    do
        fd = ::openat(dir_fd, name, O_PATH | O_NOFOLLOW | O_CLOEXEC | flags);
    while (fd < 0 && errno == EINTR);
    return above_standard_streams(fd);
}

// The kernel's one rule for what another user put in a sticky
// world-writable directory (/tmp, say), for links and for regular files
// alike: it is trusted when the caller owns it, when its directory is not
// both sticky and world-writable, or when the directory's owner owns it.
bool owner_trusted(uid_t owner, mode_t dir_mode, uid_t dir_owner)
{
    if (owner == ::geteuid())
        return true;
    if ((dir_mode & (S_ISVTX | S_IWOTH)) != (S_ISVTX | S_IWOTH))
        return true;
    return owner == dir_owner;
}

// Links, as fs.protected_symlinks=1 has the rule: such a link is followed.
bool link_may_be_followed(const struct stat& link, const struct stat& dir)
{
    return owner_trusted(link.st_uid, dir.st_mode, dir.st_uid);
}

// Where the output's name leads: the directory that holds the entry a write
// would replace, and that entry's name in it.
struct Resolved {
    FileFaultReport fault;
    int dir_fd = -1;
    std::string base;
};

// The walk of a name from one directory descriptor to the next, one
// component at a time, each entry opened as itself (O_PATH|O_NOFOLLOW), so
// that the kernel never follows a link: every link met, in the directory part
// or at the end, in the name or in a link's own target, is judged by the
// rule above in the directory it stands in, read, and its target walked in
// its place, from the root for an absolute one. ".." is the kernel's own, the
// parent of the directory reached. The entry reached may be missing (a new
// name), unless a link led there: a dangling link is refused, as it was
// planted or broken.
class NameWalk {
public:
    explicit NameWalk(const std::string& name) : rest_(name) {}
    ~NameWalk()
    {
        if (at_ >= 0)
            ::close(at_);
    }
    NameWalk(const NameWalk&) = delete;
    NameWalk& operator=(const NameWalk&) = delete;

    Resolved resolve()
    {
        if (rest_.empty())
            return refused(system_fault(0));
        if (!restart())
            return refused(system_fault(errno));
        for (;;) {
            // Slashes alone left: the name ends at a directory, with no
            // file to replace.
            const std::size_t begin = rest_.find_first_not_of('/');
            if (begin == std::string::npos)
                return refused({FileFault::directory});
            const std::size_t end = rest_.find('/', begin);
            const bool last = end == std::string::npos;
            const std::string component = rest_.substr(begin, last ? std::string::npos : end - begin);
            const std::size_t next = last ? std::string::npos : rest_.find_first_not_of('/', end);
            rest_.erase(0, next == std::string::npos ? rest_.size() : next);
            if (!last && rest_.empty())
                rest_ = "/"; // "dir/": its last component must be a directory
            if (component == "." || component == "..") {
                if (component == ".." && !step_to(open_entry(at_, "..", O_DIRECTORY)))
                    return refused(system_fault(errno));
                if (last)
                    return refused({FileFault::directory});
                continue;
            }
            // A directory on the way is asked for as one, which mounts an
            // automounted directory as a lookup through it would; what is
            // no directory is then opened as itself, to see whether it is
            // a link.
            int fd = last ? -1 : open_entry(at_, component.c_str(), O_DIRECTORY);
            if (fd < 0 && (last || errno == ENOTDIR))
                fd = open_entry(at_, component.c_str(), 0);
            struct stat st;
            if (fd < 0 || ::fstat(fd, &st) != 0) {
                const int error = errno;
                if (fd >= 0)
                    ::close(fd);
                if (last && error == ENOENT && !led_by_link_)
                    return accepted(component);
                return refused(system_fault(error));
            }
            if (S_ISLNK(st.st_mode)) {
                const FileFaultReport fault = follow(fd, st, last);
                ::close(fd);
                if (fault.refused())
                    return refused(fault);
                continue;
            }
            if (last) {
                ::close(fd);
                return accepted(component);
            }
            if (!S_ISDIR(st.st_mode)) {
                ::close(fd);
                return refused(system_fault(ENOTDIR));
            }
            step_to(fd);
        }
    }

private:
    // The walk starts again at the root for an absolute name, else at the
    // working directory, or, inside a link's target, at the link's own
    // directory, where it already stands.
    bool restart()
    {
        if (rest_[0] != '/' && at_ >= 0)
            return true;
        return step_to(open_entry(AT_FDCWD, rest_[0] == '/' ? "/" : ".", O_DIRECTORY));
    }

    bool step_to(int fd)
    {
        if (fd < 0)
            return false;
        if (at_ >= 0)
            ::close(at_);
        at_ = fd;
        return true;
    }

    // The link in at_, open as link_fd, judged and replaced by its target
    // in what is left to walk.
    FileFaultReport follow(int link_fd, const struct stat& link, bool last)
    {
        struct stat dir;
        if (::fstat(at_, &dir) != 0)
            return system_fault(errno);
        if (!link_may_be_followed(link, dir))
            return {FileFault::link_in_shared_directory};
        if (links_ == most_links)
            return system_fault(ELOOP);
        ++links_;
        char target[PATH_MAX];
        const ssize_t n = ::readlinkat(link_fd, "", target, sizeof target);
        if (n < 0)
            return system_fault(errno);
        if (n == 0)
            return system_fault(ENOENT);
        if (static_cast<std::size_t>(n) == sizeof target)
            return system_fault(ENAMETOOLONG);
        if (last)
            led_by_link_ = true;
        else
            rest_.insert(0, "/");
        rest_.insert(0, target, static_cast<std::size_t>(n));
        if (!restart())
            return system_fault(errno);
        return {};
    }

    Resolved accepted(const std::string& base)
    {
        Resolved resolved{{}, at_, base};
        at_ = -1;
        return resolved;
    }

    static Resolved refused(const FileFaultReport& fault) { return {fault, -1, {}}; }

    std::string rest_; // what is left of the name to walk
    int at_ = -1;      // the directory reached so far (O_PATH)
    int links_ = 0;
    bool led_by_link_ = false; // the entry at the end is a link's target
};

bool facts_at(int dir_fd, const char* name, int flags, struct statx& facts)
{
    constexpr unsigned wanted = STATX_BASIC_STATS | STATX_MNT_ID;
    return ::statx(dir_fd, name, flags, wanted, &facts) == 0;
}

bool has_attribute(const struct statx& facts, uint64_t attribute)
{
    return (facts.stx_attributes_mask & attribute) && (facts.stx_attributes & attribute);
}

// The kernel's rule for a regular file that an open to create or truncate
// finds in a sticky directory, as fs.protected_regular=1 states it: in a
// sticky world-writable directory only the caller's own file or one of the
// directory's owner is opened, for root too (a file planted in /tmp, say,
// would otherwise receive a copy its planter can read). Elsewhere, and in a
// sticky directory that is not world-writable, the file may be written.
bool file_may_be_written(const struct statx& file, const struct statx& dir)
{
    return owner_trusted(file.stx_uid, dir.stx_mode, dir.stx_uid);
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
    FileFaultReport unwritable = write_refusal(file, -1, dir_fd, base.c_str());
    if (unwritable.refused())
        return unwritable;
    if (!file_may_be_written(file, dir))
        return {FileFault::others_file_in_shared_directory};
    return {};
}

// How an accepted output is written: by rename, unless the directory cannot
// take a new file, the new file could not be given the existing one's owner
// and group, or the existing file is a mount point of its own (a file bound
// over the name, which no rename replaces); then in place. A sticky
// directory lets only the file's owner, the directory's owner or root
// replace a file by rename: where the owner is kept, the caller is root or
// owns the file.
WayOfWriting way_of_writing(int dir_fd, const struct statx& dir, const Existing& existing)
{
    if (!existing.present)
        return WayOfWriting::by_rename;
    const struct statx& file = existing.facts;
    const uid_t user = ::geteuid();
    const bool dir_locked = has_attribute(dir, STATX_ATTR_APPEND) || has_attribute(dir, STATX_ATTR_IMMUTABLE);
    const bool dir_takes_file = !dir_locked && ::faccessat(dir_fd, ".", W_OK | X_OK, AT_EACCESS) == 0;
    const bool owner_kept = user == 0 || (file.stx_uid == user && in_our_groups(file.stx_gid));
    const bool mounted =
        (file.stx_mask & STATX_MNT_ID) && (dir.stx_mask & STATX_MNT_ID) && file.stx_mnt_id != dir.stx_mnt_id;
    return dir_takes_file && owner_kept && !mounted ? WayOfWriting::by_rename : WayOfWriting::in_place;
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
    Resolved resolved = NameWalk(name).resolve();
    judged.fault = resolved.fault;
    judged.dir_fd = resolved.dir_fd;
    judged.base = std::move(resolved.base);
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
    judged.append_only_directory = has_attribute(dir, STATX_ATTR_APPEND);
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
