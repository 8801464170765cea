// The hidden name of a new output file, while it has one.
//
// The new file is unnamed (O_TMPFILE) wherever the file system allows; it
// takes a hidden name beside the output only for the rename, or for the
// whole copy where no unnamed file can be made. That name is
// ".wavesuite-PROGRAM-PIDNS-PID-N.part": the program, the process-id
// namespace's number (from /proc/self/ns/pid) and the process id say whose it
// is, and no "*.wav" pattern matches it. It is made with O_EXCL and
// O_NOFOLLOW, and removed on every way out (system/posix/signals.h).
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "system/common.h"
#include "system/posix/internal.h"
#include "system/posix/output_steps.h"
#include "system/posix/signals.h"

namespace wave::system {

namespace {

// Kept in fixed storage so that a signal handler can remove it.
char temp_name[128];
int temp_dir_fd = -1;
volatile sig_atomic_t temp_named = 0;
unsigned temp_counter = 0;

void register_removal()
{
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    run_on_every_way_out(remove_hidden_name);
}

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

} // namespace

void remove_hidden_name()
{
    if (temp_named) {
        ::unlinkat(temp_dir_fd, temp_name, 0);
        temp_named = 0;
    }
}

bool hidden_name_held()
{
    return temp_named != 0;
}

int create_hidden(int dir_fd, mode_t mode)
{
    register_removal();
    for (int attempt = 0; attempt < 100; ++attempt) {
        SignalsHeld held;
        next_temp_name();
        int fd = ::openat(dir_fd, temp_name, O_CREAT | O_EXCL | O_NOFOLLOW | O_RDWR | O_CLOEXEC | O_NOCTTY, mode);
        if (fd >= 0) {
            temp_dir_fd = dir_fd;
            temp_named = 1;
            fd = above_standard_streams(fd);
            if (fd < 0)
                remove_hidden_name();
            return fd;
        }
        if (errno != EEXIST && errno != EINTR)
            return -1;
    }
    return -1;
}

// Through /proc/self/fd where it is mounted (no privilege needed), else by
// the descriptor itself (AT_EMPTY_PATH, which wants CAP_DAC_READ_SEARCH).
bool give_hidden_name(int fd, int dir_fd)
{
    register_removal();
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

bool put_hidden_name_in_place(const std::string& base)
{
    if (::renameat(temp_dir_fd, temp_name, temp_dir_fd, base.c_str()) != 0)
        return false;
    temp_named = 0;
    return true;
}

// Of this suite's pattern, regular files owned by the caller, whose process
// no longer exists in this namespace.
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

} // namespace wave::system
