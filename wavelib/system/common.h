// What the two implementations of the platform contract share, written once
// here: for system/posix/ and system/win32/ only, not for the WAVE logic.
#pragma once

#include <csignal>
#include <cstddef>
#include <string>
#include <string_view>

#include "system/faults.h"

namespace wave::system {

// For the classes that hold a resource or a lock for as long as they live.
class Uncopyable {
public:
    Uncopyable() = default;
    Uncopyable(const Uncopyable&) = delete;
    Uncopyable& operator=(const Uncopyable&) = delete;
};

// The cleanups to run before the program ends by a signal or a console
// event. Each is kept once; run_all may be called from a signal handler, so
// it only reads fixed storage.
class CleanupList {
public:
    void add(void (*cleanup)());
    void run_all() const;

private:
    static constexpr int capacity = 4;
    void (*entries_[capacity])() = {};
    volatile sig_atomic_t count_ = 0;
};

// A name split at its last separator (any of separators) into its folder and
// its last component. The folder is "." for a name without one and the root
// itself for a name right below it; with drive_letters, "C:name" stands in
// the current folder of drive C ("C:") and "C:\name" in its root ("C:\").
// The bytes are taken one by one, as the system's own calls take them.
struct SplitName {
    std::string folder;
    std::string base;
};
SplitName split_name(const std::string& name, std::string_view separators, bool drive_letters);

// The name's own extension is ".wav" in any letter case, with at least one
// byte before the dot.
bool has_wav_extension(const char* name);

// The hidden name of a new file while it is written, in folder_prefix (empty
// or ending in a separator): ".wavesuite-FIELDS.part", the fields joined by
// "-" (no "*.wav" pattern matches it). False when it does not fit.
bool format_hidden_name(char* buffer, std::size_t size, const char* folder_prefix, const char* fields);
inline constexpr char hidden_name_prefix[] = ".wavesuite-";
inline constexpr char hidden_name_suffix[] = ".part";

// Whose a hidden name is where the system names its machine, its boot and
// its process-id namespaces (Linux): the fields
// PROGRAM-MACHINE-BOOT-PIDNS-PID-N, that is the program's name in lower-case
// letters and digits, the machine's id and the boot's id as 32 lower-case
// hexadecimal digits each ("0" where the system does not tell them), the
// number of the process-id namespace, the process id and a counter. Two
// machines that share a folder never have the same machine and boot, so no
// run takes another machine's copy for its own.
struct HiddenNameOwner {
    static constexpr std::size_t id_size = 33; // 32 digits and the terminator
    char program[17] = {};
    char machine[id_size] = {};
    char boot[id_size] = {};
    unsigned long long pid_namespace = 0;
    long pid = 0;
    unsigned long counter = 0;
};
bool format_hidden_name(char* buffer, std::size_t size, const HiddenNameOwner& owner);
// The owner of a name of exactly that pattern; false for every other name.
bool parse_hidden_name(const char* name, HiddenNameOwner& owner);

// How one side closes the new output file and drops what it keeps of it,
// for the steps that end every commit and every discard alike.
struct OutputEnding {
    FileFaultReport (*close)(int fd); // none when the close went well
    void (*remove_hidden_name)();     // the hidden name, if the new file still has one
    void (*forget_pending)();
};

// The end of an output: the new file's descriptor closed where fd is not -1
// (a close can be where a file system reports a failed write), the hidden
// name removed, the pending output forgotten. fault, the steps' own, else
// the close's.
FileFaultReport end_output(int fd, FileFaultReport fault, const OutputEnding& ending);

// The failed-write report's number for fewer bytes written than asked.
inline constexpr int short_write_error = 101;

// Writes the failed-write report's line to standard error as it is, a
// single try that may fail unnoticed; each platform's own.
void write_report_line(const char* bytes, std::size_t count);

} // namespace wave::system
