// Compiled with -fexec-charset=CP932: the literals below become Shift_JIS.
#include "library_texts.h"

namespace wave::texts {

const std::string_view error_occurred = "エラーが発生しました.";
const std::string_view buffer_allocation_failed = "バッファの確保に失敗しました.";

const std::string_view cannot_open = "開けません";
const std::string_view cannot_create = "作成できません";
const std::string_view no_write_permission = "書き込みの許可がありません";
const std::string_view is_directory = "ディレクトリです";
const std::string_view not_regular_file = "通常のファイルではありません";
const std::string_view shorter_than_header = "44バイトより短いファイルです";
const std::string_view not_canonical_layout = "44バイトの標準形式ではありません";
const std::string_view at_byte = "バイト目が";
const std::string_view instead_of = "でなく";
const std::string_view hexadecimal = "16進";
const std::string_view it_is = "です";
const std::string_view fmt_chunk_not_16_bytes = "\"fmt \"チャンクが16バイトでなく";
const std::string_view bytes_long = "バイトです";
const std::string_view output_is_source = "出力先が元のファイルと同じです";

} // namespace wave::texts
