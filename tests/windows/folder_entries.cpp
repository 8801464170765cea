/*
 * Walks a folder with the Windows find calls and joins names into one text, so a whole folder can
 * be compared whatever order the system gave.
 */
#include "folder_entries.h"

#include <algorithm>
#include <windows.h>

std::vector<std::string> folder_entries(const std::string& folder)
{
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
    // A folder that cannot be searched gives an empty list, like an empty one.
    if (search == INVALID_HANDLE_VALUE)
        return names;
    do {
        std::string name = found.cFileName;
        if (name != "." && name != "..")
            names.push_back(name);
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return names;
}

std::string sorted_names(std::vector<std::string> names)
{
    std::sort(names.begin(), names.end());
    std::string out;
    for (const std::string& name : names)
        out += name + " ";
    return out;
}
