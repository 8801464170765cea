// Why a file could not be opened or created, found out after the fact by
// looking at the name again; nothing is opened for writing or created here.
#pragma once

#include <string>

namespace wave::posix {

enum class FileFault {
    system_error,        // the system's own reason, by error_number (0: none known)
    directory,
    not_regular,         // a FIFO, a device, a socket
    no_write_permission, // no write bit, or the system denies writing
};

struct FileFaultReport {
    FileFault fault;
    int error_number = 0;
};

// For an existing file that could not be opened as a source.
FileFaultReport why_not_opened(const std::string& name);

// For an output that could not be created or emptied.
FileFaultReport why_not_created(const std::string& name);

} // namespace wave::posix
