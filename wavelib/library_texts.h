// The library's own console messages, as Shift_JIS bytes.
#pragma once

#include <string_view>

namespace wave::texts {

extern const std::string_view error_occurred;
extern const std::string_view buffer_allocation_failed;

// The reasons of the line on standard error that names the file behind a
// fatal message, and the pieces they are put together from.
extern const std::string_view cannot_open;            // "開けません"
extern const std::string_view cannot_create;          // "作成できません"
extern const std::string_view no_write_permission;    // "書き込みの許可がありません"
extern const std::string_view is_directory;           // "ディレクトリです"
extern const std::string_view not_regular_file;       // "通常のファイルではありません"
extern const std::string_view shorter_than_header;    // "44バイトより短いファイルです"
extern const std::string_view not_canonical_layout;   // "44バイトの標準形式ではありません"
extern const std::string_view at_byte;                // "バイト目が"
extern const std::string_view instead_of;             // "でなく"
extern const std::string_view hexadecimal;            // "16進"
extern const std::string_view it_is;                  // "です"
extern const std::string_view fmt_chunk_not_16_bytes; // "\"fmt \"チャンクが16バイトでなく"
extern const std::string_view bytes_long;             // "バイトです"
extern const std::string_view output_is_source;       // "出力先が元のファイルと同じです"

} // namespace wave::texts
