/*
 * Turns a refusal, a failed copy or an unfit header into a reason string in the encoding of
 * error_form, and neither prints nor ends the run. The functions for opening and for the output's
 * steps share fault_text, which has a fixed text for most faults and falls back on the caller's
 * text with the system's reason. Headers go through layout_fault, which stops at the first
 * mismatch.
 */
#include "file_fault.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string_view>

#include "block_copy.h"
#include "console.h"
#include "file_size.h"
#include "header_file.h"
#include "library_texts.h"
#include "text.h"
#include "system/faults.h"

namespace wave {

namespace {

std::string with_system_reason(ProgramText reason, int error_number)
{
    std::string text(error_form(reason));
    // Error number 0 means that the system gave no reason, so the text stands alone; strerror(0)
    // would add a misleading success message in the brackets.
    if (error_number != 0)
        text += std::string(" (") + std::strerror(error_number) + ")";
    return text;
}

std::string fault_text(const system::FileFaultReport& report, ProgramText failed)
{
    switch (report.fault) {
    case system::FileFault::directory:
        return std::string(error_form(texts::is_directory));
    case system::FileFault::not_regular:
        return std::string(error_form(texts::not_regular_file));
    case system::FileFault::no_write_permission:
        return std::string(error_form(texts::no_write_permission));
    case system::FileFault::link_in_shared_directory:
        return std::string(error_form(texts::link_in_shared_directory));
    case system::FileFault::others_file_in_shared_directory:
        return std::string(error_form(texts::others_file_in_shared_directory));
    case system::FileFault::append_only_file:
        return std::string(error_form(texts::append_only_file));
    case system::FileFault::immutable_file:
        return std::string(error_form(texts::immutable_file));
    case system::FileFault::append_only_directory:
        return std::string(error_form(texts::append_only_directory));
    case system::FileFault::immutable_directory:
        return std::string(error_form(texts::immutable_directory));
    // The one fault with a text of its own that also carries the system's reason.
    case system::FileFault::attributes_not_kept:
        return with_system_reason(texts::attributes_not_kept, report.error_number);
    case system::FileFault::output_is_source:
        return std::string(error_form(texts::output_is_source));
    case system::FileFault::name_taken_over:
        return std::string(error_form(texts::name_taken_over));
    case system::FileFault::reserved_device_name:
        return std::string(error_form(texts::reserved_device_name));
    case system::FileFault::in_use_by_another_program:
        return std::string(error_form(texts::in_use_by_another_program));
    // Both leave the switch for the caller's general text, such as cannot_open, with the system's
    // reason if there is one.
    case system::FileFault::none:
    case system::FileFault::system_error:
        break;
    }
    return with_system_reason(failed, report.error_number);
}

// A reason with its slots ("{}") filled in order by values. The text is
// read character by character, so that a Shift_JIS trail byte 7Bh ("{") is
// never taken for the start of a slot.
std::string filled(ProgramText reason, std::initializer_list<std::string_view> values)
{
    std::string_view text = error_form(reason);
    const TextEncoding encoding = error_encoding();
    const std::string_view* value = values.begin();
    std::string result;
    while (!text.empty()) {
        // Once the values are used up, a further "{}" is copied as ordinary text. An inserted
        // value is not scanned for slots, so braces inside it stay as they are.
        if (value != values.end() && text.starts_with("{}")) {
            result += *value++;
            text.remove_prefix(2);
            continue;
        }
        // For example, the Shift_JIS bytes 83h 7Bh 7Dh are one two-byte character and a "}":
        // copying the pair whole keeps 7Bh 7Dh from matching as a slot. Where no whole character
        // starts, one byte is taken, so the loop still moves on.
        const CharacterStart c = character_start(text, encoding);
        const std::size_t length = c.kind == CharacterStart::whole ? c.length : 1;
        result += text.substr(0, length);
        text.remove_prefix(length);
    }
    return result;
}

// Four bytes as they stand: in quotes where they are printable ASCII, as a
// tag is, else in hexadecimal.
std::string shown_tag(const Tag& tag)
{
    // A single byte outside 20h to 7Eh puts the whole tag in hexadecimal: 52h 49h 46h 00h ends in
    // " 52 49 46 00", not in a partly quoted "RIF".
    bool printable = true;
    for (uint8_t b : tag)
        printable = printable && b >= 0x20 && b <= 0x7E;
    if (printable)
        return "\"" + std::string(tag.begin(), tag.end()) + "\"";
    std::string text(error_form(texts::hexadecimal));
    for (uint8_t b : tag) {
        // Exactly a space, two digits and the terminating null; a uint8_t never needs a third
        // digit.
        char digits[4];
        std::snprintf(digits, sizeof digits, " %02X", b);
        text += digits;
    }
    return text;
}

std::string misplaced_tag(int offset, const char* expected, const Tag& found)
{
    // The values must stand in the order of the text's slots. The temporary strings behind the
    // views live until the call has returned.
    return filled(texts::other_tag_at_byte, {std::to_string(offset), expected, shown_tag(found)});
}

} // namespace

std::string open_fault(const FileRefusal& refusal)
{
    return fault_text(refusal.report, texts::cannot_open);
}

// The output's system reasons all read "cannot create": the check, the
// making and the commit are one step to the user, making the output.
std::string check_fault(const FileRefusal& refusal)
{
    return fault_text(refusal.report, texts::cannot_create);
}

std::string create_fault(const FileRefusal& refusal)
{
    return fault_text(refusal.report, texts::cannot_create);
}

std::string commit_fault(const FileRefusal& refusal)
{
    return fault_text(refusal.report, texts::cannot_create);
}

CopyFaultLine copy_fault_line(const CopyFault& fault, const std::string& source_name, const std::string& output_name)
{
    // All that is not a read error is put to the output, including a source that ended early,
    // where an error number of 0 leaves the text without a system reason.
    if (fault.side == CopyFault::Side::source)
        return {source_name, with_system_reason(texts::cannot_read, fault.error_number)};
    return {output_name, with_system_reason(texts::copy_incomplete, fault.error_number)};
}

std::string header_fault(const std::string& name)
{
    // Uses the shared header as read_header left it, so call this before another header is read or
    // edited. The length is looked up by name, and a file that cannot be opened counts as 0, hence
    // as too short.
    return layout_fault(header, file_size_of(name));
}

std::string layout_fault(const WaveHeader& h, int64_t length)
{
    // Tested before the tags, because after a short read header still holds earlier bytes past the
    // point where the file ended. A length of 43 stops here, 44 goes on to the tags.
    if (length < static_cast<int64_t>(header_length))
        return std::string(error_form(texts::shorter_than_header));
    std::string detail;
    // Only the first mismatch is named. The last branch takes the "data" tag as the culprit
    // without testing it, so the header must be one that read_header refused. The chunk's contents
    // start at byte 20: 16 bytes put "data" at 36, while 18 would move it to 38.
    if (!tag_is(h.riff_tag, "RIFF"))
        detail = misplaced_tag(0, "RIFF", h.riff_tag);
    else if (!tag_is(h.wave_tag, "WAVE"))
        detail = misplaced_tag(8, "WAVE", h.wave_tag);
    else if (!tag_is(h.fmt_tag, "fmt "))
        detail = misplaced_tag(12, "fmt ", h.fmt_tag);
    else if (h.fmt_size != 16)
        // A longer "fmt " chunk (WAVE_FORMAT_EXTENSIBLE, say) pushes "data"
        // away from byte 36: its length says more than the bytes found there.
        detail = filled(texts::fmt_chunk_not_16_bytes, {std::to_string(h.fmt_size)});
    else
        detail = misplaced_tag(36, "data", h.data_tag);
    return std::string(error_form(texts::not_canonical_layout)) + " (" + detail + ")";
}

} // namespace wave
