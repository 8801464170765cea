#include "system/output.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "system/common.h"
#include "system/posix/internal.h"
#include "system/posix/signals.h"

namespace wave::system {

namespace {

bool unnamed_files_allowed = true;

struct Pending {
    int dir_fd = -1;       // the directory that holds the output's name (O_PATH)
    int fd = -1;
    std::string base;      // the output's own name inside dir_fd
    FileIdentity source;
    FileIdentity made;     // the file written: the new one, or the existing one in place
    bool in_place = false;
    uint8_t header[64] = {};
    std::size_t header_length = 0;
};

Pending pending;

// The hidden name, while the new file has one. Kept in fixed storage so that
// a signal handler can remove it.
char temp_name[128];
int temp_dir_fd = -1;
volatile sig_atomic_t temp_named = 0;
unsigned temp_counter = 0;
bool cleanup_installed = false;

void remove_temp_name()
{
    if (temp_named) {
        ::unlinkat(temp_dir_fd, temp_name, 0);
        temp_named = 0;
    }
}

// A keyboard break that nothing else catches (the cutter's) would end the
// program without any cleanup: the hidden name goes first.
void on_break_signal(int signal_number)
{
    remove_temp_name();
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    ::sigaction(signal_number, &default_action, nullptr);
    ::raise(signal_number);
}

void install_cleanup()
{
    if (cleanup_installed)
        return;
    cleanup_installed = true;
    std::atexit(remove_temp_name);
    run_before_ending_signal(remove_temp_name);
    struct sigaction previous {};
    if (::sigaction(SIGINT, nullptr, &previous) == 0 && !(previous.sa_flags & SA_SIGINFO) &&
        previous.sa_handler == SIG_DFL) {
        struct sigaction action {};
        action.sa_handler = on_break_signal;
        action.sa_mask = ending_signals();
        ::sigaction(SIGINT, &action, nullptr);
    }
}

// The ending signals and the keyboard break, held around a step that the
// cleanup must not see halfway (a name made but not yet recorded).
class SignalsHeld {
public:
    SignalsHeld()
    {
        sigset_t set = ending_signals();
        sigaddset(&set, SIGINT);
        ::sigprocmask(SIG_BLOCK, &set, &previous_);
    }
    ~SignalsHeld() { ::sigprocmask(SIG_SETMASK, &previous_, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t previous_;
};

// Whose a hidden name is: the program, its process-id namespace and its
// process id. A name from another namespace is never judged by a process id
// of this one.
const std::string& program_tag()
{
    static const std::string tag = [] {
        std::string t;
        for (const char* p = program_invocation_short_name; *p && t.size() < 16; ++p) {
            char c = *p;
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
            if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
                t += c;
        }
        return t.empty() ? std::string("wave") : t;
    }();
    return tag;
}

unsigned long long pid_namespace()
{
    static const unsigned long long id = [] {
        char link[64];
        ssize_t n = ::readlink("/proc/self/ns/pid", link, sizeof link - 1);
        if (n <= 0)
            return 0ull;
        link[n] = '\0';
        const char* open = std::strchr(link, '[');
        return open ? std::strtoull(open + 1, nullptr, 10) : 0ull;
    }();
    return id;
}

void next_temp_name()
{
    char fields[96];
    std::snprintf(fields, sizeof fields, "%s-%llu-%ld-%u", program_tag().c_str(), pid_namespace(),
                  static_cast<long>(::getpid()), temp_counter++);
    format_hidden_name(temp_name, sizeof temp_name, "", fields);
}

bool all_digits(const char* begin, const char* end)
{
    if (begin == end)
        return false;
    for (const char* p = begin; p < end; ++p)
        if (*p < '0' || *p > '9')
            return false;
    return true;
}

// The process that made a hidden name of this suite's pattern in this
// namespace; 0 for every other name.
long hidden_name_owner(const char* name)
{
    const auto& prefix = hidden_name_prefix;
    const auto& suffix = hidden_name_suffix;
    const std::size_t length = std::strlen(name);
    if (length <= sizeof prefix + sizeof suffix || std::strncmp(name, prefix, sizeof prefix - 1) != 0 ||
        std::strcmp(name + length - (sizeof suffix - 1), suffix) != 0)
        return 0;
    const char* fields[4];
    const char* p = name + sizeof prefix - 1;
    const char* end = name + length - (sizeof suffix - 1);
    // PROGRAM-PIDNS-PID-N: the program's tag has no '-'.
    for (int i = 0; i < 4; ++i) {
        fields[i] = p;
        const char* dash = i < 3 ? static_cast<const char*>(std::memchr(p, '-', static_cast<std::size_t>(end - p)))
                                 : end;
        if (!dash || dash == p)
            return 0;
        p = dash + 1;
    }
    for (const char* c = fields[0]; c < fields[1] - 1; ++c)
        if (!((*c >= 'a' && *c <= 'z') || (*c >= '0' && *c <= '9')))
            return 0;
    if (!all_digits(fields[1], fields[2] - 1) || !all_digits(fields[2], fields[3] - 1) || !all_digits(fields[3], end))
        return 0;
    if (std::strtoull(fields[1], nullptr, 10) != pid_namespace())
        return 0;
    return std::strtol(fields[2], nullptr, 10);
}

// Removes the hidden copies that killed runs left in the directory: of this
// suite's pattern, regular files owned by the caller, whose process no
// longer exists.
void remove_abandoned_copies(int dir_fd)
{
    if (pid_namespace() == 0)
        return;
    int list_fd = ::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (list_fd < 0)
        return;
    DIR* listing = ::fdopendir(list_fd);
    if (!listing) {
        ::close(list_fd);
        return;
    }
    const uid_t user = ::geteuid();
    const long self = static_cast<long>(::getpid());
    while (struct dirent* entry = ::readdir(listing)) {
        long owner = hidden_name_owner(entry->d_name);
        if (owner <= 0 || owner == self)
            continue;
        if (::kill(static_cast<pid_t>(owner), 0) == 0 || errno != ESRCH)
            continue;
        struct stat st;
        if (::fstatat(dir_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
            st.st_uid != user)
            continue;
        ::unlinkat(dir_fd, entry->d_name, 0);
    }
    ::closedir(listing);
}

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

struct Existing {
    bool present = false;
    struct statx facts {};
};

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

// The way of writing and the refusals: what stands at the name and what the
// directory allows. The reason when the output may not be written.
FileFaultReport judge_output(int dir_fd, const std::string& base, const FileIdentity& source, Existing& existing,
                             bool& in_place)
{
    in_place = false;
    struct statx dir{};
    if (!facts_at(dir_fd, "", AT_EMPTY_PATH, dir))
        return system_fault(errno);
    if (!facts_at(dir_fd, base.c_str(), AT_SYMLINK_NOFOLLOW, existing.facts)) {
        if (errno != ENOENT)
            return system_fault(errno);
        // A new name: the directory must take it.
        if (has_attribute(dir, STATX_ATTR_IMMUTABLE))
            return {FileFault::immutable_directory};
        if (has_attribute(dir, STATX_ATTR_APPEND))
            return {FileFault::append_only_directory};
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
    const bool dir_locked = has_attribute(dir, STATX_ATTR_APPEND) || has_attribute(dir, STATX_ATTR_IMMUTABLE);
    const bool dir_takes_file = !dir_locked && ::faccessat(dir_fd, ".", W_OK | X_OK, AT_EACCESS) == 0;
    const bool owner_kept = user == 0 || (file.stx_uid == user && in_our_groups(file.stx_gid));
    in_place = !dir_takes_file || !owner_kept;
    return {};
}

int create_unnamed(int dir_fd, mode_t mode)
{
    if (!unnamed_files_allowed)
        return -1;
    int fd;
    do
        fd = ::openat(dir_fd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
    while (fd < 0 && errno == EINTR);
    return above_standard_streams(fd);
}

int create_named(int dir_fd, mode_t mode)
{
    install_cleanup();
    for (int attempt = 0; attempt < 100; ++attempt) {
        SignalsHeld held;
        next_temp_name();
        int fd = ::openat(dir_fd, temp_name, O_CREAT | O_EXCL | O_NOFOLLOW | O_RDWR | O_CLOEXEC | O_NOCTTY, mode);
        if (fd >= 0) {
            temp_dir_fd = dir_fd;
            temp_named = 1;
            fd = above_standard_streams(fd);
            if (fd < 0)
                remove_temp_name();
            return fd;
        }
        if (errno != EEXIST && errno != EINTR)
            return -1;
    }
    return -1;
}

// Gives the unnamed file a hidden name beside the output, for the rename.
bool name_unnamed(int fd, int dir_fd)
{
    install_cleanup();
    char proc_path[64];
    std::snprintf(proc_path, sizeof proc_path, "/proc/self/fd/%d", fd);
    for (int attempt = 0; attempt < 100; ++attempt) {
        SignalsHeld held;
        next_temp_name();
        if (::linkat(AT_FDCWD, proc_path, dir_fd, temp_name, AT_SYMLINK_FOLLOW) == 0 ||
            ::linkat(fd, "", dir_fd, temp_name, AT_EMPTY_PATH) == 0) {
            temp_dir_fd = dir_fd;
            temp_named = 1;
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
}

// The access list and the user attributes of the file to be replaced onto
// the new one, as raw attributes; the reason when one of them could not be
// copied. Another run to the same name may have replaced the file since it
// was judged: what stands there now is the one the rename will replace.
FileFaultReport copy_attributes(int dir_fd, const std::string& base, int fd)
{
    int old_fd = ::openat(dir_fd, base.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (old_fd < 0 && errno == ENOENT)
        return {};
    struct stat st;
    if (old_fd < 0 || ::fstat(old_fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        FileFaultReport fault{FileFault::attributes_not_kept, old_fd < 0 ? errno : EINVAL};
        if (old_fd >= 0)
            ::close(old_fd);
        return fault;
    }
    char old_path[64];
    std::snprintf(old_path, sizeof old_path, "/proc/self/fd/%d", old_fd);
    FileFaultReport fault;
    std::vector<char> names;
    ssize_t length = ::listxattr(old_path, nullptr, 0);
    if (length > 0) {
        names.resize(static_cast<std::size_t>(length));
        length = ::listxattr(old_path, names.data(), names.size());
    }
    if (length < 0 && errno != ENOTSUP && errno != ENOENT)
        fault = {FileFault::attributes_not_kept, errno};
    for (ssize_t at = 0; !fault.refused() && at < length;) {
        const char* attribute = names.data() + at;
        at += static_cast<ssize_t>(std::strlen(attribute)) + 1;
        if (std::strcmp(attribute, "system.posix_acl_access") != 0 && std::strncmp(attribute, "user.", 5) != 0)
            continue;
        std::vector<char> value;
        ssize_t size = ::getxattr(old_path, attribute, nullptr, 0);
        if (size > 0) {
            value.resize(static_cast<std::size_t>(size));
            size = ::getxattr(old_path, attribute, value.data(), value.size());
        }
        if (size < 0 || ::fsetxattr(fd, attribute, value.data(), static_cast<std::size_t>(size), 0) != 0)
            fault = {FileFault::attributes_not_kept, errno};
    }
    ::close(old_fd);
    return fault;
}

// Owner and group first (a change of owner clears the set-id bits), then the
// permission bits, then the access list, which sets the group bits itself.
FileFaultReport keep_facts_of(int fd, int dir_fd, const std::string& base, const struct statx& old)
{
    struct stat made;
    if (::fstat(fd, &made) != 0)
        return system_fault(errno);
    if (::geteuid() == 0)
        (void)!::fchown(fd, old.stx_uid, old.stx_gid);
    else if (made.st_gid != old.stx_gid && ::fchown(fd, static_cast<uid_t>(-1), old.stx_gid) != 0)
        return system_fault(errno);
    ::fchmod(fd, old.stx_mode & 07777);
    return copy_attributes(dir_fd, base, fd);
}

struct Begun {
    int fd = -1;
    FileFaultReport fault;
};

Begun open_in_place(int dir_fd, const std::string& base, const struct statx& old)
{
    int fd;
    do
        fd = ::openat(dir_fd, base.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    fd = above_standard_streams(fd);
    if (fd < 0)
        return {-1, errno == EACCES ? FileFaultReport{FileFault::no_write_permission} : system_fault(errno)};
    struct stat st;
    // What the open gave must be the file judged: swapped meanwhile, it is
    // not written.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !same_identity(identity_from(st), identity_from(old))) {
        ::close(fd);
        return {-1, {FileFault::name_taken_over}};
    }
    ::fcntl(fd, F_SETFL, 0);
    return {fd, {}};
}

void forget_pending()
{
    if (pending.fd >= 0)
        ::close(pending.fd);
    if (pending.dir_fd >= 0)
        ::close(pending.dir_fd);
    pending = Pending{};
}

FileFaultReport close_reporting(int fd)
{
    return ::close(fd) == 0 ? FileFaultReport{} : system_fault(errno);
}

const OutputEnding ending{close_reporting, remove_temp_name, forget_pending};

// The directory opened for reading, for its lock and its sync; -1 where it
// may not be read.
class DirectoryHeld {
public:
    explicit DirectoryHeld(int dir_fd) : fd_(::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        // Runs of this suite rename into one directory one at a time, so the
        // check after a rename sees this run's own file unless someone else
        // put one there.
        if (fd_ >= 0)
            while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
            }
    }
    ~DirectoryHeld()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    DirectoryHeld(const DirectoryHeld&) = delete;
    DirectoryHeld& operator=(const DirectoryHeld&) = delete;

    // The directory's new entry on disk: the directory synced, or, where it
    // could not be opened for that, its whole file system.
    bool sync(int file_fd) const
    {
        if (fd_ < 0)
            return ::syncfs(file_fd) == 0;
        return ::fsync(fd_) == 0 || errno == EINVAL;
    }

private:
    int fd_;
};

FileFaultReport commit_in_place()
{
    const int fd = pending.fd;
    off_t end = ::lseek(fd, 0, SEEK_CUR);
    if (end < 0 || ::ftruncate(fd, end) != 0 || ::fdatasync(fd) != 0)
        return system_fault(errno);
    if (::pwrite(fd, pending.header, pending.header_length, 0) != static_cast<ssize_t>(pending.header_length))
        return system_fault(errno != 0 ? errno : EIO);
    if (::fsync(fd) != 0)
        return system_fault(errno);
    return {};
}

FileFaultReport commit_by_rename()
{
    const int fd = pending.fd;
    if (::fdatasync(fd) != 0)
        return system_fault(errno);
    if (!temp_named && !name_unnamed(fd, pending.dir_fd))
        return system_fault(errno);
    // The name may have changed since it was looked at; the copy never
    // takes the place of the source.
    struct stat now;
    if (::fstatat(pending.dir_fd, pending.base.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
        same_identity(identity_from(now), pending.source))
        return {FileFault::output_is_source};
    DirectoryHeld directory(pending.dir_fd);
    if (::renameat(pending.dir_fd, temp_name, pending.dir_fd, pending.base.c_str()) != 0)
        return system_fault(errno);
    temp_named = 0;
    // Whoever may write the directory could have put a file of their own at
    // the hidden name: the output's name must now lead to this run's file.
    if (::fstatat(pending.dir_fd, pending.base.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 ||
        !same_identity(identity_from(now), pending.made) || same_identity(identity_from(now), pending.source))
        return {FileFault::name_taken_over};
    if (!directory.sync(fd))
        return system_fault(errno);
    return {};
}

// The first steps of begin_output and output_acceptable: the name resolved
// and judged. Leaves pending.dir_fd and pending.base set when accepted.
FileFaultReport accept_name(const std::string& name, const FileIdentity& source, Existing& existing, bool& in_place)
{
    discard_output();
    // A name the kernel would not take in one piece is refused, as an open
    // of it would be, although its directory could be reached on its own.
    if (name.size() >= PATH_MAX)
        return system_fault(ENAMETOOLONG);
    pending.source = source;
    FileFaultReport fault = resolve_output(name, pending.dir_fd, pending.base);
    if (!fault.refused())
        fault = judge_output(pending.dir_fd, pending.base, source, existing, in_place);
    if (fault.refused())
        forget_pending();
    return fault;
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

// Why the new file could not be made in the directory: a denial is no
// write permission there.
FileFaultReport creation_refusal(int error_number)
{
    return error_number == EACCES ? FileFaultReport{FileFault::no_write_permission} : system_fault(error_number);
}

} // namespace

FileFaultReport output_acceptable(const std::string& name, const FileIdentity& source)
{
    Existing existing;
    bool in_place = false;
    FileFaultReport fault = accept_name(name, source, existing, in_place);
    forget_pending();
    return shown_by_name(fault) ? FileFaultReport{} : fault;
}

OutputBegun begin_output(const std::string& name, const FileIdentity& source)
{
    // Under a file-size limit (ulimit -f) a write past it would otherwise end
    // the program by SIGXFSZ; ignored, it is a short write that the copy
    // reports.
    std::signal(SIGXFSZ, SIG_IGN);
    Existing existing;
    bool in_place = false;
    FileFaultReport fault = accept_name(name, source, existing, in_place);
    if (fault.refused())
        return {-1, fault};

    Begun made;
    if (in_place) {
        made = open_in_place(pending.dir_fd, pending.base, existing.facts);
        pending.made = identity_from(existing.facts);
    } else {
        remove_abandoned_copies(pending.dir_fd);
        mode_t mode = existing.present ? 0600 : 0666;
        made.fd = create_unnamed(pending.dir_fd, mode);
        if (made.fd < 0)
            made.fd = create_named(pending.dir_fd, mode);
        if (made.fd < 0) {
            made.fault = creation_refusal(errno);
        } else if (existing.present) {
            made.fault = keep_facts_of(made.fd, pending.dir_fd, pending.base, existing.facts);
            if (made.fault.refused()) {
                ::close(made.fd);
                made.fd = -1;
            }
        }
        if (made.fd >= 0)
            pending.made = identity_of(made.fd);
    }
    if (made.fd < 0) {
        discard_output();
        return {-1, made.fault};
    }
    pending.fd = made.fd;
    pending.in_place = in_place;
    return {made.fd, {}};
}

void write_output_header(const uint8_t* bytes, std::size_t count)
{
    if (pending.fd < 0)
        return;
    if (!pending.in_place || count > sizeof pending.header) {
        write_fully(pending.fd, bytes, count);
        return;
    }
    // Sizes of 0 in the RIFF and data fields: a recording never finalised,
    // until the commit writes the real header.
    std::memcpy(pending.header, bytes, count);
    pending.header_length = count;
    uint8_t marked[sizeof pending.header];
    std::memcpy(marked, bytes, count);
    for (std::size_t field : {std::size_t{4}, std::size_t{40}})
        if (field + 4 <= count)
            std::memset(marked + field, 0, 4);
    write_fully(pending.fd, marked, count);
    // Whatever the old file held behind the header is no longer its data.
    (void)!::ftruncate(pending.fd, static_cast<off_t>(count));
}

FileFaultReport commit_output()
{
    if (pending.fd < 0)
        return system_fault(0);
    SignalsHeld held;
    FileFaultReport fault = pending.in_place ? commit_in_place() : commit_by_rename();
    return end_output(std::exchange(pending.fd, -1), fault, ending);
}

void discard_output()
{
    SignalsHeld held;
    end_output(std::exchange(pending.fd, -1), {}, ending);
}

void set_unnamed_files_allowed(bool allowed)
{
    unnamed_files_allowed = allowed;
}

} // namespace wave::system
