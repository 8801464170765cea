// Each text once, readable; the build compiles its Shift_JIS and UTF-8 forms
// (see program_text.h).
#include "library_texts.h"

namespace wave::texts {

// Both encodings are made from this one literal, so a text can use only characters that Shift_JIS
// has.
const ProgramText error_occurred = WAVE_TEXT("エラーが発生しました.");
const ProgramText buffer_allocation_failed = WAVE_TEXT("バッファの確保に失敗しました.");
const ProgramText press_any_key_to_end = WAVE_TEXT("何かキーを押すと終了します.");

const ProgramText cannot_open = WAVE_TEXT("開けません");
const ProgramText cannot_create = WAVE_TEXT("作成できません");
const ProgramText no_write_permission = WAVE_TEXT("書き込みの許可がありません");
const ProgramText is_directory = WAVE_TEXT("ディレクトリです");
const ProgramText not_regular_file = WAVE_TEXT("通常のファイルではありません");
const ProgramText shorter_than_header = WAVE_TEXT("44バイトより短いファイルです");
const ProgramText not_canonical_layout = WAVE_TEXT("44バイトの標準形式ではありません");
// Slots are filled by position, so a rewording must keep this order: 8, WAVE and X give
// 8バイト目が"WAVE"でなくXです.
const ProgramText other_tag_at_byte = WAVE_TEXT("{}バイト目が\"{}\"でなく{}です");
const ProgramText hexadecimal = WAVE_TEXT("16進");
// The space inside the quotes is part of the four-character tag; the 16 is fixed text and takes no
// value.
const ProgramText fmt_chunk_not_16_bytes = WAVE_TEXT("\"fmt \"チャンクが16バイトでなく{}バイトです");
const ProgramText output_is_source = WAVE_TEXT("出力先が元のファイルと同じです");
const ProgramText link_in_shared_directory = WAVE_TEXT("共有ディレクトリにある他のユーザーのシンボリックリンクです");
const ProgramText others_file_in_shared_directory = WAVE_TEXT("共有ディレクトリにある他のユーザーのファイルです");
const ProgramText append_only_file = WAVE_TEXT("追記専用のファイルです");
const ProgramText immutable_file = WAVE_TEXT("変更できないファイルです");
const ProgramText append_only_directory = WAVE_TEXT("ディレクトリが追記専用です");
const ProgramText immutable_directory = WAVE_TEXT("ディレクトリが変更できません");
const ProgramText attributes_not_kept = WAVE_TEXT("アクセス制御リストか拡張属性を引き継げません");
const ProgramText name_taken_over = WAVE_TEXT("出力先が別のファイルに置き換えられました");
const ProgramText reserved_device_name = WAVE_TEXT("予約されたデバイス名です");
const ProgramText in_use_by_another_program = WAVE_TEXT("他のプログラムが使用中です");
const ProgramText copy_incomplete = WAVE_TEXT("コピーが完了しませんでした");
const ProgramText cannot_read = WAVE_TEXT("読み込めません");

const ProgramText progress_copying = WAVE_TEXT("コピー中");
// Takes 20 columns against 8 for the copying label, so on a narrow terminal draw may show the
// copying line yet erase this one.
const ProgramText progress_syncing = WAVE_TEXT("ディスクへ書き込み中");
// Joined straight to the rate, as in "12.5 MiB/秒".
const ProgramText progress_per_second = WAVE_TEXT("/秒");
// progress_line adds a space and the time: 65 seconds give "残り 1:05", a rate of zero "残り --:--".
const ProgramText progress_time_left = WAVE_TEXT("残り");

} // namespace wave::texts
