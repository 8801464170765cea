/*
 * Builds the expected error text in UTF-8; only fault_line turns a reason into Shift_JIS, and the
 * name bypasses that conversion. reason_for_header picks the reason from a file's bytes, passing
 * what it finds to reason_misplaced or reason_fmt_size.
 */
#include "fault_line.h"

#include <cstdio>
#include <cstring>

#include "sjis.h"

const char* const reason_no_write_permission = "書き込みの許可がありません";
const char* const reason_directory = "ディレクトリです";
const char* const reason_not_regular = "通常のファイルではありません";
const char* const reason_too_short = "44バイトより短いファイルです";
const char* const reason_output_is_source = "出力先が元のファイルと同じです";
const char* const reason_reserved_device_name = "予約されたデバイス名です";
const char* const reason_in_use = "他のプログラムが使用中です";

std::string fault_line(const std::string& name, std::string_view reason)
{
    return name + ": " + sjis_line(reason);
}

std::string reason_cannot_open(int error_number)
{
    return std::string("開けません (") + std::strerror(error_number) + ")";
}

std::string reason_cannot_create(int error_number)
{
    return std::string("作成できません (") + std::strerror(error_number) + ")";
}

std::string reason_copy_incomplete(int error_number)
{
    return std::string("コピーが完了しませんでした (") + std::strerror(error_number) + ")";
}

std::string reason_misplaced(int offset, std::string_view expected, std::string_view found)
{
    bool printable = true;
    // The cast makes bytes from 80h up compare as 128 to 255 even where char is signed; an empty
    // found counts as printable.
    for (char c : found)
        printable = printable && static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7F;
    std::string shown;
    if (printable) {
        shown = "\"" + std::string(found) + "\"";
    } else {
        shown = "16進";
        for (char c : found) {
            // Room for a space, two digits and the terminating NUL.
            char hex[4];
            std::snprintf(hex, sizeof hex, " %02X", static_cast<unsigned char>(c));
            shown += hex;
        }
    }
    return "44バイトの標準形式ではありません (" + std::to_string(offset) + "バイト目が\"" + std::string(expected) +
           "\"でなく" + shown + "です)";
}

std::string reason_fmt_size(int32_t size)
{
    return "44バイトの標準形式ではありません (\"fmt \"チャンクが16バイトでなく" + std::to_string(size) + "バイトです)";
}

std::string reason_for_header(std::string_view bytes)
{
    if (bytes.size() < 44)
        return reason_too_short;
    // Checked in file order, so the first wrong tag is the one named.
    const struct {
        int offset;
        const char* tag;
    } tags[] = {{0, "RIFF"}, {8, "WAVE"}, {12, "fmt "}};
    for (const auto& t : tags)
        if (bytes.substr(static_cast<std::size_t>(t.offset), 4) != t.tag)
            return reason_misplaced(t.offset, t.tag, bytes.substr(static_cast<std::size_t>(t.offset), 4));
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    // Little-endian, so 12 00 00 00 gives 18; the top byte is widened first because shifting it as
    // int could overflow.
    const auto fmt_size = static_cast<int32_t>(b[16] | (b[17] << 8) | (b[18] << 16) | (uint32_t{b[19]} << 24));
    if (fmt_size != 16)
        return reason_fmt_size(fmt_size);
    // Reached by elimination without testing the tag, so the caller must pass only bytes already
    // rejected as a header.
    return reason_misplaced(36, "data", bytes.substr(36, 4));
}
