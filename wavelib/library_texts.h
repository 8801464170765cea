// The library's own console messages.
#pragma once

#include "program_text.h"

namespace wave::texts {

extern const ProgramText error_occurred;           // "エラーが発生しました."
extern const ProgramText buffer_allocation_failed; // "バッファの確保に失敗しました."

} // namespace wave::texts
