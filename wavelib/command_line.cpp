/*
 * Splits the program's arguments into words and keeps them in one shared list that the lookups
 * read, so set_command_line must run before them; a second call replaces the list.
 */
#include "command_line.h"

#include <vector>

#include "system/arguments.h"

namespace wave {

namespace {

std::vector<std::string> words;

bool is_separator(unsigned char c)
{
    return c <= 0x20;
}

} // namespace

void set_command_line(int argc, char** argv)
{
    words.clear();
    for (const std::string& argument : system::command_arguments(argc, argv)) {
        std::string word;
        for (char c : argument) {
            if (is_separator(static_cast<unsigned char>(c))) {
                if (!word.empty())
                    words.push_back(word);
                word.clear();
            } else {
                word.push_back(c);
            }
        }
        // A word ends with its argument: "a b" followed by "c" gives a, b and c.
        if (!word.empty())
            words.push_back(word);
    }
}

int param_count()
{
    return static_cast<int>(words.size());
}

std::string param_word(int n)
{
    if (n < 1 || n > param_count())
        return {};
    return words[static_cast<std::size_t>(n - 1)];
}

} // namespace wave
