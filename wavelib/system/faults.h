// Why a file could not be opened or created, found out after the fact by
// looking at the name again; nothing is opened for writing or created here.
#pragma once

#include <string>

namespace wave::system {

enum class FileFault {
    system_error,        // the system's own reason, by error_number (0: none known)
    directory,
    not_regular,         // a FIFO, a device, a socket
    no_write_permission, // no write bit, or the system denies writing
    // An output that is refused for what replacing it would do, or could not
    // do, found out before a byte is written.
    link_in_shared_directory,        // another user's link in a sticky world-writable directory
    others_file_in_shared_directory, // another user's file in a sticky directory
    mount_point,
    append_only_file,
    immutable_file,
    append_only_directory,
    immutable_directory,
    attributes_not_kept,             // an access list or attribute the new file cannot take (error_number)
    // The output's name leads to the source itself (renamed there meanwhile,
    // say): the copy never takes its place.
    output_is_source,
    // After the rename: the name leads to a file other than the new one.
    name_taken_over,
};

struct FileFaultReport {
    FileFault fault;
    int error_number = 0;
};

// For an existing file that could not be opened as a source.
FileFaultReport why_not_opened(const std::string& name);

// For an output that could not be created or emptied.
FileFaultReport why_not_created(const std::string& name);

} // namespace wave::system
