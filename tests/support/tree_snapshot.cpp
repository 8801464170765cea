/*
 * Walks a tree through directory descriptors and records one line of text for each entry it can
 * examine, keyed by its path below the root. snapshot opens the root, snapshot_into lists a
 * directory and calls itself for those below, and describe turns an entry's status and contents
 * into the text. Links are recorded but not followed below the root.
 */
#include "tree_snapshot.h"

#include <cstdint>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "deep_path.h"

namespace {

// Passing an earlier result as h carries the hash on, as if the two texts were one.
uint64_t fnv1a(const std::string& bytes, uint64_t h = 1469598103934665603ull)
{
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

std::string describe(int dir, const std::string& name, const struct stat& st)
{
    char mode[16];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    if (S_ISLNK(st.st_mode)) {
        char target[8192];
        // readlinkat adds no terminating NUL, so the string is built from the length it returns.
        ssize_t n = ::readlinkat(dir, name.c_str(), target, sizeof target);
        return "link -> " + std::string(target, n > 0 ? static_cast<std::size_t>(n) : 0);
    }
    if (S_ISDIR(st.st_mode))
        return std::string("dir ") + mode;
    if (S_ISFIFO(st.st_mode))
        return std::string("fifo ") + mode;
    if (!S_ISREG(st.st_mode))
        return "other";
    std::string text = std::string("file ") + mode + " " + std::to_string(st.st_size);
    int fd = ::openat(dir, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    // The mode and length still stand in the text, so a change of either shows even for a file
    // that cannot be opened.
    if (fd < 0)
        return text + " unreadable";
    uint64_t h;
    constexpr off_t whole_limit = 16 << 20, piece = 1 << 20;
    if (st.st_size <= whole_limit) {
        h = fnv1a(read_fd(fd));
    } else {
        std::string head(piece, '\0'), tail(piece, '\0');
        ssize_t a = ::pread(fd, head.data(), piece, 0);
        ssize_t b = ::pread(fd, tail.data(), piece, st.st_size - piece);
        // The counts read are mixed into the hash, 2097152 when both reads are full.
        h = fnv1a(tail, fnv1a(head)) ^ static_cast<uint64_t>(a + b);
    }
    ::close(fd);
    return text + " " + std::to_string(h);
}

// Relative to dir's descriptor, so that paths past the kernel's limit are
// reached as well.
void snapshot_into(int dir, const std::string& prefix, Snapshot& out)
{
    // closedir closes the descriptor that the listing was opened on. The duplicate takes that, and
    // dir stays usable for the calls below.
    DIR* listing = ::fdopendir(::dup(dir));
    if (!listing)
        throw std::runtime_error("cannot list " + prefix);
    // The names are gathered first so that the listing is closed before the descent and holds no
    // descriptor at each level.
    std::vector<std::string> names;
    while (struct dirent* e = ::readdir(listing)) {
        std::string name = e->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(listing);
    for (const std::string& name : names) {
        struct stat st;
        // An entry that is gone since the listing is left out.
        if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        out[prefix + name] = describe(dir, name, st);
        if (S_ISDIR(st.st_mode)) {
            // A directory that cannot be opened keeps its own entry, with nothing below it.
            int sub = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub >= 0) {
                snapshot_into(sub, prefix + name + "/", out);
                ::close(sub);
            }
        }
    }
}

} // namespace

Snapshot snapshot(const std::string& root)
{
    Snapshot out;
    DirFd dir(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    snapshot_into(dir.get(), "", out);
    return out;
}
