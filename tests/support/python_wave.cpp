/*
 * Runs a short Python script on the file and parses the one line it prints into a PythonWave. The
 * script catches what the reader raises and still exits with 0, so another exit code means that
 * Python or its wave module could not be run.
 */
#include "python_wave.h"

#include <sstream>

#include "run_program.h"

namespace {

// The '-' stands for no frame data, so that the last field is never blank.
const char* const script = R"(import sys, wave
try:
    with wave.open(sys.argv[1], 'rb') as w:
        n = w.getnframes()
        data = w.readframes(n)
        print(w.getnchannels(), w.getsampwidth(), w.getframerate(), n, data.hex() or '-')
except Exception as e:
    print('error', type(e).__name__, e)
)";

std::string from_hex(const std::string& hex)
{
    // Two digits make one byte: "0aff" gives 0x0a and 0xff.
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

} // namespace

PythonWave read_with_python_wave(const std::string& path)
{
    PythonWave result;
    RunOptions options;
    options.timeout_seconds = 60;
    RunResult r = run_program("/usr/bin/env", {"python3", "-c", script, path}, options);
    if (r.exit_code != 0)
        return result;
    result.available = true;
    std::istringstream line(r.out);
    std::string first;
    line >> first;
    if (first == "error") {
        std::getline(line, result.error);
        if (result.error.empty())
            result.error = "error";
        return result;
    }
    std::string hex;
    result.channels = std::stoi(first);
    line >> result.sample_width >> result.frame_rate >> result.frames >> hex;
    if (hex != "-")
        result.frame_bytes = from_hex(hex);
    return result;
}
