// Which encoding an output stream's reader expects, as POSIX tells it.
#pragma once

#include "program_text.h"

namespace wave::system {

// UTF-8 when the stream is a terminal and the character set of the user's
// locale (LC_ALL, LC_CTYPE or LANG, as setlocale reads them) is UTF-8;
// Shift_JIS for a pipe, a file, and a terminal under any other locale (C
// and POSIX included). The program's own locale stays "C" afterwards.
TextEncoding text_encoding_of(OutputStream stream);

} // namespace wave::system
