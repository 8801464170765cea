// The writer's second step: the file that receives the bytes.
//
// By rename, a new file in the output's directory: unnamed (O_TMPFILE)
// where the file system allows, otherwise under a hidden name
// (output_hidden_name.cpp); never a hidden name in an append-only
// directory, which could not remove it. A replaced file's owner, group, permission bits,
// POSIX access list (system.posix_acl_access) and user.* attributes go to
// it before a byte is written. In place, the existing file opened with
// O_NOFOLLOW|O_NONBLOCK and checked to be the file judged.
#include "system/output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "system/common.h"
#include "system/posix/internal.h"
#include "system/posix/output_steps.h"
#include "system/posix/signals.h"

namespace wave::system {

Pending pending;

void forget_pending()
{
    if (pending.fd >= 0)
        ::close(pending.fd);
    if (pending.dir_fd >= 0)
        ::close(pending.dir_fd);
    pending = Pending{};
}

namespace {

bool unnamed_files_allowed = true;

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
        return {-1, access_refusal(errno)};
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

// The new file beside the output, with the existing file's facts where one
// is replaced.
Begun make_new_file(int dir_fd, const std::string& base, const Existing& existing, bool append_only_directory)
{
    const mode_t mode = existing.present ? 0600 : 0666;
    Begun made;
    made.fd = create_unnamed(dir_fd, mode);
    // A hidden name made in an append-only directory could never be removed;
    // a new name there is only ever linked to an unnamed file.
    if (made.fd < 0 && append_only_directory)
        return {-1, {FileFault::append_only_directory}};
    if (made.fd < 0)
        made.fd = create_hidden(dir_fd, mode);
    if (made.fd < 0)
        return {-1, access_refusal(errno)};
    if (existing.present) {
        made.fault = keep_facts_of(made.fd, dir_fd, base, existing.facts);
        if (made.fault.refused()) {
            ::close(made.fd);
            made.fd = -1;
        }
    }
    return made;
}

} // namespace

OutputBegun begin_output(const std::string& name, const FileIdentity& source)
{
    // Under a file-size limit (ulimit -f) a write past it is a short write
    // that the copy reports.
    let_writes_fail_instead_of_signals();
    discard_output();
    JudgedName judged = judge_name(name, source);
    if (judged.fault.refused())
        return {-1, judged.fault};
    pending.source = source;
    pending.dir_fd = judged.dir_fd;
    pending.base = std::move(judged.base);

    const bool in_place = judged.way == WayOfWriting::in_place;
    Begun made;
    if (in_place) {
        made = open_in_place(pending.dir_fd, pending.base, judged.existing.facts);
        pending.made = identity_from(judged.existing.facts);
    } else {
        pending.new_name = !judged.existing.present;
        pending.append_only_directory = judged.append_only_directory;
        made = make_new_file(pending.dir_fd, pending.base, judged.existing, pending.append_only_directory);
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

void set_unnamed_files_allowed(bool allowed)
{
    unnamed_files_allowed = allowed;
}

} // namespace wave::system
