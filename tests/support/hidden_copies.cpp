#include "hidden_copies.h"

#include "run_program.h"

std::vector<std::string> hidden_names(const std::string& dir)
{
    std::vector<std::string> names;
    RunResult r = run_program("/bin/ls", {"-A", dir});
    std::size_t at = 0;
    while (at < r.out.size()) {
        std::size_t end = r.out.find('\n', at);
        std::string name = r.out.substr(at, end - at);
        if (name.rfind(".wavesuite-", 0) == 0)
            names.push_back(name);
        at = end == std::string::npos ? r.out.size() : end + 1;
    }
    return names;
}
