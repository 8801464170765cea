// The library's own console messages.
#pragma once

#include "program_text.h"

namespace wave::texts {

extern const ProgramText error_occurred;           // "エラーが発生しました."
extern const ProgramText buffer_allocation_failed; // "バッファの確保に失敗しました."
// After the usage screen in a console window that closes as the program ends.
extern const ProgramText press_any_key_to_end;     // "何かキーを押すと終了します."

// The reasons of the line on standard error that names the file behind a
// fatal message. A reason that tells what was found holds a slot "{}" for
// each value, filled in order where the reason is worked out (file_fault.cpp).
extern const ProgramText cannot_open;            // "開けません"
extern const ProgramText cannot_create;          // "作成できません"
extern const ProgramText no_write_permission;    // "書き込みの許可がありません"
extern const ProgramText is_directory;           // "ディレクトリです"
extern const ProgramText not_regular_file;       // "通常のファイルではありません"
extern const ProgramText shorter_than_header;    // "44バイトより短いファイルです"
extern const ProgramText not_canonical_layout;   // "44バイトの標準形式ではありません"
extern const ProgramText other_tag_at_byte;      // "{}バイト目が\"{}\"でなく{}です": offset, expected tag, what stands there
extern const ProgramText hexadecimal;            // "16進": what stands there, when it is not printable
extern const ProgramText fmt_chunk_not_16_bytes; // "\"fmt \"チャンクが16バイトでなく{}バイトです": the chunk's length
extern const ProgramText output_is_source;       // "出力先が元のファイルと同じです"
extern const ProgramText link_in_shared_directory;        // "共有ディレクトリにある他のユーザーのシンボリックリンクです"
extern const ProgramText others_file_in_shared_directory; // "共有ディレクトリにある他のユーザーのファイルです"
extern const ProgramText append_only_file;                // "追記専用のファイルです"
extern const ProgramText immutable_file;                  // "変更できないファイルです"
extern const ProgramText append_only_directory;           // "ディレクトリが追記専用です"
extern const ProgramText immutable_directory;             // "ディレクトリが変更できません"
extern const ProgramText attributes_not_kept;             // "アクセス制御リストか拡張属性を引き継げません"
extern const ProgramText name_taken_over;                 // "出力先が別のファイルに置き換えられました"
extern const ProgramText reserved_device_name;            // "予約されたデバイス名です"
extern const ProgramText in_use_by_another_program;       // "他のプログラムが使用中です"
// A copy that stopped short: at the output, or at a read of the source.
extern const ProgramText copy_incomplete;                 // "コピーが完了しませんでした"
extern const ProgramText cannot_read;                     // "読み込めません"

// The line on standard error that shows a long copy is alive (progress.h):
// its two stages, and the words around its figures.
extern const ProgramText progress_copying;   // "コピー中"
extern const ProgramText progress_syncing;   // "ディスクへ書き込み中"
extern const ProgramText progress_per_second; // "/秒"
extern const ProgramText progress_time_left; // "残り"

} // namespace wave::texts
