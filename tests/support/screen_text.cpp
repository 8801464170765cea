#include "screen_text.h"

#include <utility>

namespace {

// How many columns the last character of a UTF-8 text takes, and its bytes:
// the kana, the ideographs and the full-width forms take two.
std::pair<int, std::size_t> last_character(const std::string& text)
{
    std::size_t start = text.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
        --start;
    std::size_t bytes = text.size() - start;
    auto lead = static_cast<unsigned char>(text[start]);
    int columns = bytes == 3 && lead >= 0xE3 && lead <= 0xEF ? 2 : 1;
    return {columns, bytes};
}

// Moves the end of the text back by columns, taking back what stood there.
void step_back(std::string& text, int columns)
{
    while (columns > 0 && !text.empty()) {
        auto [width, bytes] = last_character(text);
        text.resize(text.size() - bytes);
        columns -= width;
    }
}

} // namespace

std::string screen_text(const std::string& bytes)
{
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        char c = bytes[i];
        if (c == '\x1b' && i + 1 < bytes.size() && bytes[i + 1] == '[') {
            std::size_t j = i + 2;
            while (j < bytes.size() && !(bytes[j] >= 0x40 && bytes[j] <= 0x7E))
                ++j;
            if (j < bytes.size() && (bytes[j] == 'C' || bytes[j] == 'D')) {
                std::string count = bytes.substr(i + 2, j - i - 2);
                int n = count.empty() || count[0] == '?' ? 1 : std::stoi(count);
                if (bytes[j] == 'C')
                    text.append(static_cast<std::size_t>(n), ' ');
                else
                    step_back(text, n);
            }
            i = j;
        } else if (c == '\x1b' && i + 1 < bytes.size() && bytes[i + 1] == ']') {
            std::size_t j = bytes.find('\x07', i);
            i = j == std::string::npos ? bytes.size() : j;
        } else if (c == '\b') {
            step_back(text, 1);
        } else if (c != '\r') {
            text.push_back(c);
        }
    }
    return text;
}
