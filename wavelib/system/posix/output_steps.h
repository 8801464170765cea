// The steps of the POSIX writer, each in a file of its own, and what they
// hand one another:
// - output_name.cpp: the name resolved to the entry a write would replace,
//   the refusal of what may not be written, and the choice of the way of
//   writing (by rename or in place);
// - output_file.cpp: the new file made (or the existing one opened in
//   place) and its header;
// - output_hidden_name.cpp: the hidden name the new file has while it needs
//   one, its removal on every way out, the link of a new name, and the
//   removal of the hidden copies that killed runs left;
// - output_commit.cpp: the commit and the discard.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/stat.h>

#include "system/files.h"
#include "system/faults.h"

namespace wave::system {

// What stands at the output's name before a byte is written.
struct Existing {
    bool present = false;
    struct statx facts {};
};

enum class WayOfWriting { by_rename, in_place };

// The name's step: where the entry is (dir_fd, an O_PATH descriptor of its
// directory, owned by the caller once accepted, and base, the entry's name
// there), what stands there, and how it is written; or the reason it is
// refused, with dir_fd then -1.
struct JudgedName {
    FileFaultReport fault;
    int dir_fd = -1;
    std::string base;
    Existing existing;
    WayOfWriting way = WayOfWriting::by_rename;
    bool append_only_directory = false;
};
JudgedName judge_name(const std::string& name, const FileIdentity& source);

// The output under way, from begin_output to its commit or discard.
struct Pending {
    int dir_fd = -1; // the directory that holds the output's name (O_PATH)
    int fd = -1;
    std::string base; // the output's own name inside dir_fd
    FileIdentity source;
    FileIdentity made; // the file written: the new one, or the existing one in place
    bool in_place = false;
    bool new_name = false;              // nothing stood at the name when it was judged
    bool append_only_directory = false; // an entry made there can never be removed
    uint8_t header[64] = {};
    std::size_t header_length = 0;
};
extern Pending pending;

// Closes what pending holds and clears it.
void forget_pending();

// The hidden name (output_hidden_name.cpp tells its form). create_hidden
// makes a new file under it in dir_fd; give_hidden_name gives an unnamed
// file one; both -1 or false with errno set. put_hidden_name_in_place moves
// the file over base in the same directory, after which it has no hidden
// name left to remove. remove_hidden_name may run in a signal handler.
int create_hidden(int dir_fd, mode_t mode);
bool give_hidden_name(int fd, int dir_fd);
bool hidden_name_held();
bool put_hidden_name_in_place(const std::string& base);
void remove_hidden_name();

// Links the unnamed file fd in at base, a new name in dir_fd; false with
// errno set, EEXIST where the name is taken.
bool link_new_name(int fd, int dir_fd, const std::string& base);

// Removes the hidden copies that killed runs of this machine left in dir_fd.
void remove_abandoned_copies(int dir_fd);

} // namespace wave::system
