#include "system/files.h"

#include <algorithm>

#include "system/win32/internal.h"

#include <winioctl.h>

namespace wave::system {

namespace {

// What a name leads to, looked at through a handle opened for its
// attributes only: no data is read or written, so not even a device is
// disturbed by the look.
struct Look {
    bool found = false;
    DWORD error = 0;        // the system's code when nothing was found
    bool disk_file = false; // an ordinary file on a disk, not a folder
    bool directory = false;
    bool read_only = false;
    int64_t length = 0;
    FileIdentity identity;
};

Look look_at(HANDLE handle)
{
    Look look;
    BY_HANDLE_FILE_INFORMATION info;
    look.found = true;
    if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &info))
        return look;
    look.identity = win32::identity_from(info);
    look.directory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    look.disk_file = !look.directory;
    look.read_only = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
    look.length = static_cast<int64_t>((static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
    return look;
}

// Every reader and writer is let in beside the program's own handles: the
// shell's handle of a ">>" on the file, a recorder still writing it, a player.
constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The name for the calls: a reserved device name ("aux.wav") names the file
// of that name here, never the device, which is no source in any case.
std::wstring source_path(const std::string& name)
{
    return win32::is_reserved_device_name(name) ? win32::verbatim_name(name) : win32::system_name(name);
}

Look look_at(const std::string& name)
{
    HANDLE handle = CreateFileW(source_path(name).c_str(), FILE_READ_ATTRIBUTES,
                                share_all, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        Look missing;
        missing.error = GetLastError();
        return missing;
    }
    Look look = look_at(handle);
    CloseHandle(handle);
    return look;
}

// What refuses a source that was found: anything but an ordinary disk file
// and, when it must be writable, the read-only attribute.
FileFaultReport refusal(const Look& look, bool must_be_writable)
{
    if (!look.found)
        return system_fault(win32::error_number_of(look.error));
    if (look.directory)
        return {FileFault::directory};
    if (!look.disk_file)
        return {FileFault::not_regular};
    if (must_be_writable)
        return win32::write_refusal(look.read_only);
    return {};
}

Opened refused(FileFaultReport fault)
{
    return {-1, {}, fault};
}

} // namespace

namespace win32 {

FileFaultReport write_refusal(bool read_only)
{
    return read_only ? FileFaultReport{FileFault::no_write_permission} : FileFaultReport{};
}

} // namespace win32

int above_standard_streams(int fd)
{
    // The numbers of the handle table start above the standard streams.
    return fd;
}

Opened open_regular_for_reading(const std::string& name, bool must_be_writable)
{
    FileFaultReport fault = refusal(look_at(name), must_be_writable);
    if (fault.refused())
        return refused(fault);
    HANDLE handle = CreateFileW(source_path(name).c_str(), GENERIC_READ, share_all, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return refused(system_fault(win32::error_number_of(GetLastError())));
    // What the open gave is looked at again: the name may have changed.
    Look opened = look_at(handle);
    fault = refusal(opened, must_be_writable);
    if (fault.refused()) {
        CloseHandle(handle);
        return refused(fault);
    }
    int fd = win32::number_for(handle);
    if (fd < 0) {
        CloseHandle(handle);
        return refused(system_fault(0));
    }
    return {fd, opened.identity, {}};
}

// The directory search has seen an ordinary file there; the open is the
// same, its own checks being cheap here.
Opened open_listed_for_reading(const std::string& name, const Sighting&, bool must_be_writable)
{
    return open_regular_for_reading(name, must_be_writable);
}

int64_t regular_file_length(const std::string& name, bool must_be_writable)
{
    Look look = look_at(name);
    if (refusal(look, must_be_writable).refused())
        return -1;
    return look.length;
}

FileIdentity identity_of(int fd)
{
    HANDLE handle = win32::handle_for(fd);
    if (handle == INVALID_HANDLE_VALUE)
        return {};
    return look_at(handle).identity;
}

FileIdentity identity_of(const std::string& name)
{
    return look_at(name).identity;
}

// The shell opens ">>" for writing only, which may not read a file's
// attributes: the identity is asked for in the way that needs no access.
FileIdentity standard_output_identity()
{
    return win32::identity_of_handle(GetStdHandle(STD_OUTPUT_HANDLE));
}

FileIdentity standard_error_identity()
{
    return win32::identity_of_handle(GetStdHandle(STD_ERROR_HANDLE));
}

namespace {

constexpr std::size_t max_transfer = 1u << 30;

} // namespace

namespace win32 {

namespace {

template <typename Byte, typename Transfer>
std::size_t transfer_fully(HANDLE handle, Byte* p, std::size_t count, DWORD& error, Transfer transfer)
{
    error = 0;
    std::size_t done = 0;
    while (done < count) {
        DWORD moved = 0;
        DWORD ask = static_cast<DWORD>(std::min(count - done, max_transfer));
        if (!transfer(handle, p + done, ask, &moved, nullptr)) {
            error = GetLastError();
            break;
        }
        if (moved == 0)
            break;
        done += moved;
    }
    return done;
}

} // namespace

std::size_t read_handle(HANDLE handle, void* buffer, std::size_t count, DWORD& error)
{
    return transfer_fully(handle, static_cast<char*>(buffer), count, error, ReadFile);
}

std::size_t write_handle(HANDLE handle, const void* buffer, std::size_t count, DWORD& error)
{
    return transfer_fully(handle, static_cast<const char*>(buffer), count, error, WriteFile);
}

} // namespace win32

std::size_t read_fully(int fd, void* buffer, std::size_t count)
{
    DWORD error;
    return win32::read_handle(win32::handle_for(fd), buffer, count, error);
}

std::size_t write_fully(int fd, const void* buffer, std::size_t count)
{
    DWORD error;
    return win32::write_handle(win32::handle_for(fd), buffer, count, error);
}

// Windows has no scatter read or gather write for ordinary handles: the
// blocks go one after another, stopping at the first short one.
namespace {

int transfer_error = 0;

} // namespace

std::size_t read_blocks(int fd, uint8_t* const* buffers, const std::size_t* sizes, int count)
{
    std::size_t done = 0;
    transfer_error = 0;
    for (int i = 0; i < count; ++i) {
        DWORD error = 0;
        std::size_t moved = win32::read_handle(win32::handle_for(fd), buffers[i], sizes[i], error);
        done += moved;
        if (moved < sizes[i]) {
            // The end of the file is no error of its own.
            transfer_error = error == ERROR_HANDLE_EOF ? 0 : win32::error_number_of(error);
            break;
        }
    }
    return done;
}

std::size_t write_blocks(int fd, uint8_t* const* buffers, const std::size_t* sizes, int count)
{
    std::size_t done = 0;
    transfer_error = 0;
    for (int i = 0; i < count; ++i) {
        DWORD error = 0;
        std::size_t moved = win32::write_handle(win32::handle_for(fd), buffers[i], sizes[i], error);
        done += moved;
        if (moved < sizes[i]) {
            transfer_error = win32::error_number_of(error);
            break;
        }
    }
    return done;
}

int last_transfer_error()
{
    return transfer_error;
}

// The sources are opened with FILE_FLAG_SEQUENTIAL_SCAN already.
void advise_sequential(int)
{
}

// Windows has no request to start writing a range of a file out and come
// back: FlushFileBuffers writes the whole file and waits. The commit's own
// flush does that once, so a copy asks for nothing while it goes on.
void start_writing_out(int, int64_t, int64_t)
{
}

bool finish_writing_out(int, int64_t, int64_t)
{
    return false;
}

bool seek_to(int fd, int64_t offset)
{
    LARGE_INTEGER to;
    to.QuadPart = offset;
    return offset >= 0 && SetFilePointerEx(win32::handle_for(fd), to, nullptr, FILE_BEGIN) != 0;
}

int64_t length_of(int fd)
{
    LARGE_INTEGER size;
    if (!GetFileSizeEx(win32::handle_for(fd), &size))
        return 0;
    return size.QuadPart;
}

void close_file(int fd)
{
    if (fd >= 0)
        win32::close_number(fd);
}

void close_listed(int fd)
{
    close_file(fd);
}

namespace {

// Block cloning as the system headers of newer SDKs spell it; mingw-w64's
// lack it.
constexpr DWORD supports_block_refcounting = 0x08000000; // FILE_SUPPORTS_BLOCK_REFCOUNTING
constexpr DWORD get_integrity_information = CTL_CODE(FILE_DEVICE_FILE_SYSTEM, 159, METHOD_BUFFERED, FILE_ANY_ACCESS);
constexpr DWORD duplicate_extents_to_file = CTL_CODE(FILE_DEVICE_FILE_SYSTEM, 209, METHOD_BUFFERED, FILE_WRITE_ACCESS);

struct IntegrityInformation {
    WORD checksum_algorithm;
    WORD reserved;
    DWORD flags;
    DWORD checksum_chunk_size;
    DWORD cluster_size;
};

struct DuplicateExtents {
    HANDLE source;
    LARGE_INTEGER source_offset;
    LARGE_INTEGER target_offset;
    LARGE_INTEGER byte_count;
};

bool set_length(HANDLE handle, int64_t length)
{
    FILE_END_OF_FILE_INFO end;
    end.EndOfFile.QuadPart = length;
    return SetFileInformationByHandle(handle, FileEndOfFileInfo, &end, sizeof end) != 0;
}

} // namespace

int64_t shared_block_size(int fd)
{
    HANDLE handle = win32::handle_for(fd);
    DWORD flags = 0;
    if (handle == INVALID_HANDLE_VALUE ||
        !GetVolumeInformationByHandleW(handle, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0) ||
        (flags & supports_block_refcounting) == 0)
        return 0;
    // Clones go in whole clusters, which the integrity query tells.
    IntegrityInformation info{};
    DWORD returned = 0;
    if (!DeviceIoControl(handle, get_integrity_information, nullptr, 0, &info, sizeof info, &returned, nullptr) ||
        info.cluster_size == 0)
        return 0;
    return static_cast<int64_t>(info.cluster_size);
}

bool share_blocks(int from, int64_t from_offset, int to, int64_t to_offset, int64_t count)
{
    HANDLE source = win32::handle_for(from);
    HANDLE target = win32::handle_for(to);
    if (source == INVALID_HANDLE_VALUE || target == INVALID_HANDLE_VALUE || from_offset < 0 || to_offset < 0 ||
        count <= 0)
        return false;
    // The target range must lie inside the file before its blocks are
    // exchanged; a refusal takes the length back.
    if (!set_length(target, to_offset + count))
        return false;
    DuplicateExtents extents{};
    extents.source = source;
    extents.source_offset.QuadPart = from_offset;
    extents.target_offset.QuadPart = to_offset;
    extents.byte_count.QuadPart = count;
    DWORD returned = 0;
    if (DeviceIoControl(target, duplicate_extents_to_file, &extents, sizeof extents, nullptr, 0, &returned, nullptr))
        return true;
    set_length(target, to_offset);
    return false;
}

// Which ranges of a file are holes is not asked on Windows: every byte is
// read.
int64_t next_data(int, int64_t)
{
    return -1;
}

int64_t next_hole(int, int64_t)
{
    return -1;
}

bool extend_to(int fd, int64_t length)
{
    HANDLE handle = win32::handle_for(fd);
    LARGE_INTEGER size;
    if (handle == INVALID_HANDLE_VALUE || !GetFileSizeEx(handle, &size)) {
        transfer_error = win32::error_number_of(GetLastError());
        return false;
    }
    if (size.QuadPart >= length || set_length(handle, length))
        return true;
    transfer_error = win32::error_number_of(GetLastError());
    return false;
}

} // namespace wave::system
