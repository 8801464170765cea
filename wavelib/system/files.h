// The file system as the library needs it.
//
// Descriptors are plain ints; -1 means the open failed. Only regular files
// are opened: a directory, a FIFO, a device or a socket is refused before it
// is opened, so no program can block on a FIFO, disturb a process waiting on
// one, or read from a device by mistake. New files are made by
// system/output.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "system/faults.h"

namespace wave::system {

// Which file a name or descriptor leads to: the volume that holds it (a
// device number on POSIX, a volume serial number on Windows) and the file's
// index there (its inode number, or its file index).
struct FileIdentity {
    uint64_t volume = 0;
    uint64_t index = 0;
    bool known = false;
};

// What an open hands back: the descriptor and the file's identity, or -1
// and why the file was refused.
struct Opened {
    int fd = -1;
    FileIdentity identity;
    FileFaultReport fault;
};

// An existing regular file, opened for reading only, a link followed. The
// kind, the write rule and the identity handed back are those of the very
// file the descriptor holds, and a FIFO or a device is never opened and
// never read, even when another process swaps the name meanwhile. With
// must_be_writable, a file that may not be written is refused as well: a
// mode without any write bit (even for root, who could write it), an
// immutable file, a file on a read-only medium or mount, or one that the
// system's access check refuses (another user's file, say); the check never
// opens the file for writing.
Opened open_regular_for_reading(const std::string& name, bool must_be_writable);

// The same for a name that the directory search has just found to be a
// regular file (system/directory.h), with the same promise: what the search
// saw may have changed since. Meant for opening file after file, and may
// hold a descriptor of its own for the rest of the run to do so.
Opened open_listed_for_reading(const std::string& name, bool must_be_writable);

// The length of an existing regular file by name, under the same rules,
// without opening it; -1 when the file is missing or refused. For what is
// said about a file that was refused; the length of an open source comes
// from its descriptor (length_of).
int64_t regular_file_length(const std::string& name, bool must_be_writable);

FileIdentity identity_of(int fd);
FileIdentity identity_of(const std::string& name);
FileIdentity standard_output_identity();
FileIdentity standard_error_identity();
bool same_identity(const FileIdentity& a, const FileIdentity& b);

// With standard input, output or error closed, an open would hand out that
// number, and the next console message or key read would then go to the
// file itself: a file is therefore always moved above the three.
int above_standard_streams(int fd);

// Moves up to count bytes, looping over short transfers; the result is the
// number of bytes moved before the end of the file or an error.
std::size_t read_fully(int fd, void* buffer, std::size_t count);
std::size_t write_fully(int fd, const void* buffer, std::size_t count);

// One scatter read or gather write over several buffers: block i of sizes[i]
// bytes at buffers[i]. Loops over short transfers like the two above; the
// result is the total moved before the end of the file or an error.
std::size_t read_blocks(int fd, uint8_t* const* buffers, const std::size_t* sizes, int count);
std::size_t write_blocks(int fd, uint8_t* const* buffers, const std::size_t* sizes, int count);

// Why the last read_blocks, write_blocks or extend_to stopped short: the
// system's error number (ENOSPC for a full disk, EFBIG past a file-size
// limit, EIO), 0 where it went through or a read met the end of the file.
// What a failed copy tells the user, so it is kept until the next of them.
int last_transfer_error();

// Tells the system that fd is read from start to end, so that it reads ahead
// farther; a hint only.
void advise_sequential(int fd);

bool seek_to(int fd, int64_t offset);
int64_t length_of(int fd);
void close_file(int fd);

// True when both names resolve to one existing file (same device and inode),
// whatever path or link leads to it.
bool same_file(const std::string& a, const std::string& b);

// Shared blocks: a file system with copy-on-write extents (XFS with reflink,
// btrfs; ReFS and Dev Drives on Windows) can let a new file take over a
// range of another file's blocks, so that no byte is read or written and no
// space is used until one of the two is written there.
//
// The unit in bytes in which offsets and lengths must be aligned for that on
// the file system that holds fd; 0 where it is known that no blocks are
// shared there (ext4, tmpfs, a volume without block cloning).
int64_t shared_block_size(int fd);

// Makes count bytes of to, from to_offset on, the blocks of from at
// from_offset: both offsets and count multiples of shared_block_size, to
// ending at to_offset before the call. Neither file's position moves. False,
// with nothing to rely on in that range of to (it may hold part of the
// range), where the system refuses: another file system, no support, a
// range past the end of from. The caller then writes the range itself.
bool share_blocks(int from, int64_t from_offset, int to, int64_t to_offset, int64_t count);

// Holes: a sparse file (or one the system reports so) holds ranges that were
// never written and read as zeros; a copy can leave them out.
//
// The first offset at or after offset where fd holds data, or no_more_data
// when only a hole follows up to the end (or offset is at or past it); the
// first offset at or after offset where a hole starts, the end of the file
// counting as one (offset itself when it is at or past the end). Both move
// fd's position. -1 where the system cannot tell (Windows, a file system
// without the query): the caller then reads everything.
constexpr int64_t no_more_data = INT64_MAX;
int64_t next_data(int fd, int64_t offset);
int64_t next_hole(int fd, int64_t offset);

// Makes fd length bytes long where it is shorter, the bytes added reading
// as zeros (a hole where the file system has them); false on failure.
bool extend_to(int fd, int64_t length);

} // namespace wave::system
