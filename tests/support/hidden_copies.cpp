/*
 * Lists hidden entries by filtering the output of ls, and reads the system's identity from /etc
 * and /proc.
 */
#include "hidden_copies.h"

#include <cctype>
#include <cstring>
#include <unistd.h>

#include "run_program.h"
#include "wav_fixture.h"

std::vector<std::string> hidden_names(const std::string& dir)
{
    std::vector<std::string> names;
    RunResult r = run_program("/bin/ls", {"-A", dir});
    std::size_t at = 0;
    while (at < r.out.size()) {
        std::size_t end = r.out.find('\n', at);
        std::string name = r.out.substr(at, end - at);
        // Searching backwards from position 0 can match only at the start of the name.
        if (name.rfind(".wavesuite-", 0) == 0)
            names.push_back(name);
        at = end == std::string::npos ? r.out.size() : end + 1;
    }
    return names;
}

namespace {

std::string id_digits(const std::string& path)
{
    std::string digits;
    for (char c : read_file(path))
        if (std::isxdigit(static_cast<unsigned char>(c)))
            digits += c;
    // Dropping the hyphens turns a 36-character boot id into 32 digits; any other count gives an
    // empty id.
    return digits.size() == 32 ? digits : std::string();
}

} // namespace

ThisSystem this_system()
{
    ThisSystem s;
    s.machine = id_digits("/etc/machine-id");
    s.boot = id_digits("/proc/sys/kernel/random/boot_id");
    char ns[64] = {};
    // readlink adds no NUL, so the zeroed spare byte ends the text; "pid:[4026531836]" yields
    // "4026531836".
    if (::readlink("/proc/self/ns/pid", ns, sizeof ns - 1) > 0 && std::strchr(ns, '['))
        s.pid_namespace = std::string(std::strchr(ns, '[') + 1, std::strchr(ns, ']'));
    const std::string stat = read_file("/proc/stat");
    const std::size_t at = stat.find("\nbtime ");
    // The 7 skips the newline, "btime" and the space; stoll stops at the line's end.
    if (at != std::string::npos)
        s.boot_began = static_cast<time_t>(std::stoll(stat.substr(at + 7)));
    return s;
}
