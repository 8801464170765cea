#include <cstdint>
#include <cstring>
#include <cwchar>

#include <winternl.h>

#include "system/names.h"
#include "system/win32/internal.h"

namespace wave::system::win32 {

namespace {

void append_utf8(std::string& out, uint32_t code)
{
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

void append_utf16(std::wstring& out, uint32_t code)
{
    if (code < 0x10000) {
        out += static_cast<wchar_t>(code);
    } else {
        code -= 0x10000;
        out += static_cast<wchar_t>(0xD800 | (code >> 10));
        out += static_cast<wchar_t>(0xDC00 | (code & 0x3FF));
    }
}

bool is_separator(wchar_t c)
{
    return c == L'\\' || c == L'/';
}

std::wstring full_path(const std::wstring& name)
{
    DWORD size = GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
    if (size == 0)
        return name;
    std::wstring full(size, L'\0');
    DWORD length = GetFullPathNameW(name.c_str(), size, full.data(), nullptr);
    if (length == 0 || length >= size)
        return name;
    full.resize(length);
    return full;
}

// The "\\?\" form of a full path: a drive's path gets the prefix, a share's
// "\\server\share" becomes "\\?\UNC\server\share", and one already in that
// form (or a device's "\\.\") stays.
std::wstring prefixed(const std::wstring& full)
{
    if (full.rfind(L"\\\\?\\", 0) == 0 || full.rfind(L"\\\\.\\", 0) == 0)
        return full;
    if (full.size() >= 2 && is_separator(full[0]) && is_separator(full[1]))
        return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

// Below this many UTF-16 units a full path takes the classic calls; the
// margin leaves room for the 8.3 names that some of them add.
constexpr std::size_t classic_path_limit = MAX_PATH - 12;

} // namespace

std::wstring wide_from(const std::string& name)
{
    std::wstring out;
    out.reserve(name.size());
    const auto* p = reinterpret_cast<const unsigned char*>(name.data());
    const std::size_t n = name.size();
    for (std::size_t i = 0; i < n;) {
        unsigned char b = p[i];
        int length = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
        uint32_t code = length == 1 ? b : length == 2 ? (b & 0x1F) : length == 3 ? (b & 0x0F) : (b & 0x07);
        bool valid = length > 0 && i + length <= n;
        for (int k = 1; valid && k < length; ++k) {
            valid = (p[i + k] & 0xC0) == 0x80;
            code = (code << 6) | (p[i + k] & 0x3F);
        }
        if (!valid) {
            // Not UTF-8: the byte stands for the character of its own value,
            // so that nothing is lost and no call sees a broken name.
            out += static_cast<wchar_t>(b);
            ++i;
            continue;
        }
        append_utf16(out, code);
        i += static_cast<std::size_t>(length);
    }
    return out;
}

std::string utf8_from(const wchar_t* wide, std::size_t length)
{
    std::string out;
    out.reserve(length);
    for (std::size_t i = 0; i < length; ++i) {
        uint32_t code = static_cast<uint16_t>(wide[i]);
        if (code >= 0xD800 && code < 0xDC00 && i + 1 < length) {
            uint32_t low = static_cast<uint16_t>(wide[i + 1]);
            if (low >= 0xDC00 && low < 0xE000) {
                code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            }
        }
        // A lone surrogate, which Windows allows in a name, keeps its own
        // three bytes (WTF-8) and comes back the same.
        append_utf8(out, code);
    }
    return out;
}

std::string utf8_from(const std::wstring& wide)
{
    return utf8_from(wide.data(), wide.size());
}

std::wstring system_name(const std::string& name)
{
    std::wstring wide = wide_from(name);
    if (wide.size() < classic_path_limit && wide.rfind(L"\\\\?\\", 0) != 0) {
        std::wstring full = full_path(wide);
        if (full.size() < classic_path_limit)
            return wide;
        return prefixed(full);
    }
    return wide.rfind(L"\\\\", 0) == 0 ? wide : prefixed(full_path(wide));
}

std::string win32_form(const std::string& name)
{
    std::wstring wide = wide_from(name);
    if (wide.rfind(L"\\\\?\\", 0) == 0)
        return name;
    return utf8_from(full_path(wide));
}

std::wstring verbatim_name(const std::string& name)
{
    std::wstring wide = wide_from(name);
    if (wide.rfind(L"\\\\?\\", 0) == 0)
        return wide;
    // GetFullPathNameW would turn "aux.wav" into the device: the folder is
    // made full on its own and the base name put after it as it is.
    const SplitName split = split_name(name, "\\/", true);
    std::wstring folder = full_path(wide_from(split.folder));
    if (folder.empty() || !is_separator(folder.back()))
        folder += L'\\';
    return prefixed(folder + wide_from(split.base));
}

bool is_reserved_device_name(const std::string& name)
{
    std::string base = split_name(name, "\\/", true).base;
    // The device is named by what stands before the first dot, blanks and
    // the colon of "CON:" aside.
    std::string stem = base.substr(0, base.find_first_of(".:"));
    while (!stem.empty() && stem.back() == ' ')
        stem.pop_back();
    for (char& c : stem)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL" || stem == "CONIN$" || stem == "CONOUT$")
        return true;
    const bool port = stem.rfind("COM", 0) == 0 || stem.rfind("LPT", 0) == 0;
    if (port && stem.size() == 4)
        return stem[3] >= '1' && stem[3] <= '9';
    // Windows takes the superscript digits for device digits too: COM¹ to
    // COM³, LPT¹ to LPT³ (U+00B9, U+00B2, U+00B3).
    return port && stem.size() == 5 && stem[3] == '\xC2' &&
           (stem[4] == '\xB9' || stem[4] == '\xB2' || stem[4] == '\xB3');
}

FileIdentity identity_of_handle(HANDLE handle)
{
    if (handle == INVALID_HANDLE_VALUE || handle == nullptr || GetFileType(handle) != FILE_TYPE_DISK)
        return {};
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileInformationByHandle(handle, &info))
        return identity_from(info);
    using QueryFile = NTSTATUS(NTAPI*)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG, FILE_INFORMATION_CLASS);
    using QueryVolume = NTSTATUS(NTAPI*)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG, FS_INFORMATION_CLASS);
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    if (!ntdll)
        return {};
    auto query_file = reinterpret_cast<QueryFile>(reinterpret_cast<void*>(GetProcAddress(ntdll, "NtQueryInformationFile")));
    auto query_volume =
        reinterpret_cast<QueryVolume>(reinterpret_cast<void*>(GetProcAddress(ntdll, "NtQueryVolumeInformationFile")));
    if (!query_file || !query_volume)
        return {};
    IO_STATUS_BLOCK io;
    LARGE_INTEGER index;
    if (!NT_SUCCESS(query_file(handle, &io, &index, sizeof index, FileInternalInformation)))
        return {};
    // FILE_FS_VOLUME_INFORMATION: the creation time, then the serial number;
    // the label that follows may be cut off.
    alignas(8) unsigned char volume[sizeof(LARGE_INTEGER) + sizeof(ULONG) * 2 + 1 + 2 * MAX_PATH] = {};
    NTSTATUS status = query_volume(handle, &io, volume, sizeof volume, FileFsVolumeInformation);
    if (!NT_SUCCESS(status) && status != static_cast<NTSTATUS>(0x80000005L)) // STATUS_BUFFER_OVERFLOW
        return {};
    ULONG serial;
    std::memcpy(&serial, volume + sizeof(LARGE_INTEGER), sizeof serial);
    return {serial, static_cast<uint64_t>(index.QuadPart), true};
}

} // namespace wave::system::win32

namespace wave::system {

namespace {

// The UTF-16 text in code page 932 exactly (no best fit: "ü" is never
// shown as "u"); false when a character has no form there.
bool in_code_page_932(const std::wstring& wide, std::string& bytes)
{
    bytes.clear();
    if (wide.empty())
        return true;
    BOOL lossy = FALSE;
    int length = WideCharToMultiByte(932, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()), nullptr,
                                     0, nullptr, &lossy);
    if (length <= 0 || lossy)
        return false;
    bytes.assign(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(932, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()), bytes.data(), length,
                        nullptr, &lossy);
    return !lossy;
}

// Each character in code page 932, "?" for one without a form there (a
// surrogate pair is one character).
std::string with_marks(const std::wstring& wide)
{
    std::string out;
    for (std::size_t i = 0; i < wide.size();) {
        std::size_t length = 1;
        if (wide[i] >= 0xD800 && wide[i] < 0xDC00 && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 &&
            wide[i + 1] < 0xE000)
            length = 2;
        std::string bytes;
        out += in_code_page_932(wide.substr(i, length), bytes) ? bytes : "?";
        i += length;
    }
    return out;
}

} // namespace

std::string shown_name(std::string_view name)
{
    const std::string text(name);
    const std::wstring wide = win32::wide_from(text);
    std::string bytes;
    if (in_code_page_932(wide, bytes))
        return bytes;
    const SplitName split = split_name(text, "\\/", true);
    const std::string folder_shown =
        split.base.size() == text.size() ? std::string() : with_marks(win32::wide_from(text.substr(0, text.size() - split.base.size())));
    // The file's short name, which opens it too, where it has one.
    const std::wstring long_name = win32::system_name(text);
    DWORD size = GetShortPathNameW(long_name.c_str(), nullptr, 0);
    if (size > 0) {
        std::wstring short_path(size, L'\0');
        DWORD length = GetShortPathNameW(long_name.c_str(), short_path.data(), size);
        if (length > 0 && length < size) {
            short_path.resize(length);
            std::wstring::size_type at = short_path.find_last_of(L"\\/");
            std::wstring short_base = at == std::wstring::npos ? short_path : short_path.substr(at + 1);
            std::string short_bytes;
            if (!short_base.empty() && short_base != win32::wide_from(split.base) &&
                in_code_page_932(short_base, short_bytes))
                return folder_shown + short_bytes;
        }
    }
    return with_marks(wide);
}

namespace {

// The text's characters from code page 932 bytes, only where every byte
// pair stands for a character there and the characters give the same
// bytes back.
bool from_code_page_932(const std::string& bytes, std::wstring& wide)
{
    wide.clear();
    if (bytes.empty())
        return true;
    int length = MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()),
                                     nullptr, 0);
    if (length <= 0)
        return false;
    wide.assign(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()), wide.data(), length);
    std::string back;
    return in_code_page_932(wide, back) && back == bytes;
}

} // namespace

std::string with_last_byte_replaced(const std::string& name, char replacement)
{
    if (name.empty())
        return name;
    const SplitName split = split_name(name, "\\/", true);
    const std::string folder = name.substr(0, name.size() - split.base.size());
    std::string bytes;
    std::wstring replaced;
    if (!split.base.empty() && in_code_page_932(win32::wide_from(split.base), bytes)) {
        bytes.back() = replacement;
        if (from_code_page_932(bytes, replaced))
            return folder + win32::utf8_from(replaced);
    }
    // The last character whole: the lead byte of its UTF-8 sequence, or an
    // ASCII one, and what follows it.
    std::size_t last = name.size() - 1;
    while (last > 0 && (static_cast<unsigned char>(name[last]) & 0xC0) == 0x80)
        --last;
    return name.substr(0, last) + replacement;
}

} // namespace wave::system
