// A folder's entries as Windows lists them, for the tests that look at what
// a run left in its folder.
#pragma once

#include <string>
#include <vector>

// Every entry of folder but "." and "..", in the order Windows lists them.
std::vector<std::string> folder_entries(const std::string& folder);

// The names sorted, each followed by a blank: one string to compare.
std::string sorted_names(std::vector<std::string> names);
