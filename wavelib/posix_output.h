// A new output file that takes the place of its name only once complete.
//
// The output name is looked at, never opened: an existing file there must be
// a writable regular file (the same rule as for a source) other than the
// source, and is left alone until the end. A symbolic link as the name is
// followed, once, when the output begins: the file it points to is the one
// replaced, in its own directory, and the link stays; a dangling link is
// refused. The new file is made in that directory, so that the final rename
// stays on one file system: unnamed (O_TMPFILE) where the file system allows,
// so that even SIGKILL leaves nothing behind, otherwise under a hidden name
// made with O_EXCL and O_NOFOLLOW (".wavesuite-PID-N.part", which no "*.wav"
// pattern matches) that every failure path, the exit and every catchable
// signal that ends the program remove. Header and data go through the one
// descriptor; the directory is held open from the start, so that a
// directory of the path swapped meanwhile cannot send the file elsewhere.
//
// A replaced file's permission bits go to the new one, and, when the program
// runs as root, its owner and group. A new name gets the usual 0666 less the
// umask.
#pragma once

#include <string>

#include "posix_file.h"

namespace wave::posix {

// Makes the new file for name; its descriptor, open for reading and writing
// at offset 0, or -1 when the name is refused or nothing could be made (no
// file is then left anywhere).
int begin_output(const std::string& name, const FileIdentity& source);

// Puts the new file in place over the name. True on failure, after which
// the new file is gone and the name is as it was.
bool commit_output();

// Drops the new file, if one is pending, leaving the name as it was.
void discard_output();

// The system's error number from the last begin_output that the system
// refused (no descriptor left, say); 0 when none is known.
int last_begin_error();

// For tests: with false, the hidden named file is used even where the file
// system offers unnamed ones.
void set_unnamed_files_allowed(bool allowed);

} // namespace wave::posix
