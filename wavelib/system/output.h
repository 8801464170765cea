// A new output file that takes the place of its name only once complete, on
// disk.
//
// The output name is looked at, never opened: an existing file there must be
// a writable regular file (the same rule as for a source) other than the
// source. Every symbolic link met on the way to it, as a directory of the
// name, as the name itself or inside the target of another link, is
// followed only where the kernel's rule for protected links would follow it
// whatever the host's setting: never a link in a sticky world-writable
// directory that neither the caller nor the directory's owner owns. The file
// the links lead to is the one replaced, in its own directory, and the links
// stay; a dangling link as the name is refused.
//
// What would make the final step fail, or what the kernel's rule for files
// in shared directories keeps from being opened, is refused before the first
// byte, with its reason: a file in a sticky world-writable directory that
// neither the caller nor the directory's owner owns (root's run included),
// an append-only or immutable file, a new name in an immutable directory, a
// name that stands for a device. A new name in an append-only directory is
// made where the system lets the file be made whole under it, else refused
// the same way.
//
// Two ways of writing:
// - By rename (the usual one). The new file is made in the output's
//   directory, never under a name that a "*.wav" search finds, and no file
//   of it is left on any way out that the program can act on (every
//   failure, the exit, every catchable ending signal, the keyboard break
//   included). A replaced
//   file's owner, group, permission bits, access list and user attributes
//   go to the new file before a byte is written; one that cannot be copied
//   refuses the output. Its data are on disk before it takes the name, what
//   takes the name is this run's file whatever another user does to the
//   directory meanwhile, and the directory's new entry is on disk before
//   success. Runs to one output never fail each other (the last to finish
//   wins), and none waits for anything another process holds. Other hard
//   links of the replaced file keep its old bytes.
// - In place, where a rename could not keep the file's facts or could not
//   replace the file at all: the directory cannot take a new file, the new
//   file could not be given the old one's owner or group (another user's
//   file in a shared directory among them), or the file is bound over the
//   name by a mount of its own. The existing file is written through one
//   descriptor, its header first with sizes of 0 (a recording never
//   finalised), then the data; its length is then fixed, the data synced,
//   and the real header written last.
//
// A run's cost does not grow with the directory where it writes a new name.
// A copy that a killed run left behind is removed by a later run that needs
// a hidden copy of its own in that directory, never one that another live
// run is writing, nor another machine's, nor one that is not the caller's
// own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "system/files.h"
#include "system/faults.h"

namespace wave::system {

// What begin_output hands back: the new file's descriptor, open for reading
// and writing at offset 0, or -1 and why the name is refused or nothing
// could be made (no file is then left anywhere).
struct OutputBegun {
    int fd = -1;
    FileFaultReport fault;
};
OutputBegun begin_output(const std::string& name, const FileIdentity& source);

// The refusals of begin_output that have a reason of their own (a link not
// to be followed, a file that no rename could replace), asked early, before
// a dialogue: that reason, or none. The refusals that the name shows by
// itself (a missing directory, no write permission) are left to
// begin_output.
FileFaultReport output_acceptable(const std::string& name, const FileIdentity& source);

// Writes the 44-byte header at the output's start. Written in place, the
// header first declares sizes of 0 and the real one is kept for the commit.
void write_output_header(const uint8_t* bytes, std::size_t count);

// Puts the new file in place over the name: none on success, else why not,
// after which no hidden file is left and, unless the name was taken over
// meanwhile or the file is written in place, the name is as it was.
FileFaultReport commit_output();

// Drops the new file, if one is pending, leaving the name as it was.
void discard_output();

// For tests: with false, the hidden named file is used even where the file
// system offers unnamed ones.
void set_unnamed_files_allowed(bool allowed);

} // namespace wave::system
