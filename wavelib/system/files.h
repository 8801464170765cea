// The file system as the library needs it.
//
// Descriptors are plain ints; -1 means the open failed. Only regular files
// are read: a directory, a FIFO, a device or a socket is refused, and one
// that stands at the name when it is looked at is never opened, so that no
// program blocks on a FIFO, takes a writer's bytes from one or reaches a
// device by mistake. New files are made by system/output.h.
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

// An existing regular file, opened for reading only. The open never blocks
// and never reads anything but a regular file: what the name leads to is
// looked at before anything is opened, so a directory, a FIFO or a device
// that is there is never opened, and what the open gives is looked at again
// and must be the regular file that was looked at. A FIFO that another
// process renames in at the very moment of the open is opened without
// waiting and closed unread (a writer waiting on it then goes on; nothing
// is read from it or written to it). A file that another process holds in
// a way that would make the open wait for it (a lease that the open must
// break) is refused at once, with the system's reason. With
// must_be_writable, a file that may not be written is refused as well: a
// mode without any write bit (even for root, who could write it), an
// immutable file, a file on a read-only mount, or one that the access check
// refuses (another user's file, say). The check never opens the file for
// writing; what a mount says is asked once per mount. Where the file is
// refused both by that rule and by the open, the rule's reason is given.
Opened open_regular_for_reading(const std::string& name, bool must_be_writable);

// What the directory search saw of an entry that it gave (system/directory.h),
// so that the open need not look again: the entry itself was a regular file,
// or it led to one (a link, or an entry whose kind the directory did not
// tell), and then which file that was. One that tells neither leaves the
// look to the open.
struct Sighting {
    bool through_link = true;
    FileIdentity identity;
};

// The same open for a name that the directory search has just given, with
// what the search saw of it: the look is the search's, and what the open
// gives is held against it as above.
Opened open_listed_for_reading(const std::string& name, const Sighting& seen, bool must_be_writable);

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

// Writing to the disk while a copy goes on: a durable output's data must all
// be on the disk before it takes its name, and a copy that has them written
// as it goes leaves little for that last sync, instead of the whole file.
// start_writing_out has the system begin writing count bytes of fd from
// offset on to the disk and returns without waiting; finish_writing_out
// begins what is not begun yet of such a range and waits until it is
// written. Neither makes the data durable by itself (the file's own records
// and the disk's cache are the final sync's); both are hints whose failure
// changes nothing, and where the system has no such request they do
// nothing. finish_writing_out is false only there (the final sync then
// writes everything in one wait that no one can follow); a failed write
// itself is left to that sync, which reports it.
void start_writing_out(int fd, int64_t offset, int64_t count);
bool finish_writing_out(int fd, int64_t offset, int64_t count);

bool seek_to(int fd, int64_t offset);
int64_t length_of(int fd);
void close_file(int fd);

// Closes a file that open_listed_for_reading opened. A lister closes file
// after file, and the system may take those closes together, a few dozen at
// a time, as one call; every one of them is closed by the time the search
// that listed them has ended (system/directory.h), and none stands in the
// way of an open for lack of descriptors.
void close_listed(int fd);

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
