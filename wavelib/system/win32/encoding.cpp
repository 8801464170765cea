#include "system/encoding.h"

namespace wave::system {

// Shift_JIS on every stream: a pipe or a file gets its bytes, and a console
// is written through WriteConsoleW after conversion from code page 932, so
// that it shows the texts right whatever its code page.
TextEncoding text_encoding_of(OutputStream)
{
    return TextEncoding::shift_jis;
}

} // namespace wave::system

namespace wave::system {

// The console gives keys in code page 932, and a pipe or a file its bytes.
TextEncoding keyboard_encoding()
{
    return TextEncoding::shift_jis;
}

} // namespace wave::system
