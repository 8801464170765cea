// The command line as the system hands it over, before it is split into the
// suite's words (command_line.h).
#pragma once

#include <string>
#include <vector>

namespace wave::system {

// The arguments after the program's own name. On POSIX they are argv's. On
// Windows the process's own arguments come back as one piece, the raw line
// of GetCommandLineW with the program's name skipped, so that the C
// runtime's quoting rules never apply; arguments other than the process's
// own (a test's) are argv's there too. On Windows the line is read in UTF-16
// (GetCommandLineW) and handed on in UTF-8, the library's form of a name.
std::vector<std::string> command_arguments(int argc, char** argv);

} // namespace wave::system
