// Why a file was refused: what an open, the making of an output or its
// commit hands back with its failure, taken from the very check that
// refused. Nothing here looks at a name.
#pragma once

namespace wave::system {

enum class FileFault {
    none,                // not refused
    system_error,        // the system's own reason, by error_number (0: none known)
    directory,
    not_regular,         // a FIFO, a device, a socket
    no_write_permission, // no write bit, or the system denies writing
    // An output that is refused for what replacing it would do, or could not
    // do, found out before a byte is written.
    link_in_shared_directory,        // another user's link in a sticky world-writable directory
    others_file_in_shared_directory, // another user's file in a sticky world-writable directory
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
    // Windows: a name that stands for a device (CON, NUL, COM1, "lpt1.wav").
    reserved_device_name,
    // Windows: another program has the file open in a way that keeps it from
    // being replaced (a sharing violation).
    in_use_by_another_program,
};

struct FileFaultReport {
    FileFault fault = FileFault::none;
    int error_number = 0;

    bool refused() const { return fault != FileFault::none; }
};

inline FileFaultReport system_fault(int error_number)
{
    return {FileFault::system_error, error_number};
}

} // namespace wave::system
