// Compiled with -fexec-charset=CP932: each text is kept in Shift_JIS and in
// UTF-8 (see program_text.h).
#include "library_texts.h"

namespace wave::texts {

const ProgramText error_occurred = WAVE_TEXT("エラーが発生しました.");
const ProgramText buffer_allocation_failed = WAVE_TEXT("バッファの確保に失敗しました.");

} // namespace wave::texts
