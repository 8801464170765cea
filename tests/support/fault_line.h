// The line a program writes to standard error after a fatal message, naming
// the file and the reason, built from readable text independently of the
// programs' own texts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The name's bytes as they are, ": ", the reason (UTF-8 text) in Shift_JIS,
// and CR LF.
std::string fault_line(const std::string& name, std::string_view reason);

// The readable reasons, in UTF-8.
extern const char* const reason_no_write_permission;
extern const char* const reason_directory;
extern const char* const reason_not_regular;
extern const char* const reason_too_short;
extern const char* const reason_output_is_source;
// Windows only: a device's reserved name; another program's handle.
extern const char* const reason_reserved_device_name;
extern const char* const reason_in_use;

// "開けません" or "作成できません", with the system's text for the error.
std::string reason_cannot_open(int error_number);
std::string reason_cannot_create(int error_number);
// A copy that stopped short at the output, with the system's text for the
// error: "コピーが完了しませんでした (No space left on device)".
std::string reason_copy_incomplete(int error_number);

// Not the canonical layout: what stands at offset instead of the expected tag
// (four bytes in quotes where printable, else in hexadecimal), or a "fmt "
// chunk of another length.
std::string reason_misplaced(int offset, std::string_view expected, std::string_view found);
std::string reason_fmt_size(int32_t size);

// The reason for a file's bytes that are not taken as a canonical header:
// too short, or the first of the tags "RIFF", "WAVE", "fmt " (then its
// length of 16) and "data" that is not in its place.
std::string reason_for_header(std::string_view file_bytes);
