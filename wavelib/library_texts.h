// The library's own console messages, as Shift_JIS bytes.
#pragma once

#include <string_view>

namespace wave::texts {

extern const std::string_view error_occurred;
extern const std::string_view buffer_allocation_failed;

} // namespace wave::texts
