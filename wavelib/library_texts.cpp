// Compiled with -fexec-charset=CP932: the literals below become Shift_JIS.
#include "library_texts.h"

namespace wave::texts {

const std::string_view error_occurred = "エラーが発生しました.";
const std::string_view buffer_allocation_failed = "バッファの確保に失敗しました.";

} // namespace wave::texts
