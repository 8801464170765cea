/*
 * Replays bytes on a grid of cells and reads the rows back as text. screen_rows handles the
 * cursor's moves itself and has the encoding's glyph function measure each other character, whose
 * bytes go into its first cell. display_columns adds up the same UTF-8 widths without a grid.
 */
#include "terminal_screen.h"

#include <clocale>
#include <cwchar>
#include <locale.h>
#include <stdexcept>

namespace {

// Width and length of the character at the start of bytes.
struct Glyph {
    std::size_t length;
    int columns;
};

// Measures under its own locale, whatever the test has set, and puts the thread's previous one
// back before returning. The locale object is made once and kept for later calls.
Glyph utf8_glyph(std::string_view bytes)
{
    static locale_t utf8_locale = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    if (!utf8_locale)
        throw std::runtime_error("no C.UTF-8 locale");
    locale_t previous = ::uselocale(utf8_locale);
    std::mbstate_t state{};
    wchar_t wc = 0;
    std::size_t n = std::mbrtowc(&wc, bytes.data(), bytes.size(), &state);
    // A malformed or cut-off sequence, or a NUL, keeps this value: one byte, one column. The
    // length is thus at least one, which lets the callers' loops end.
    Glyph g{1, 1};
    if (n != static_cast<std::size_t>(-1) && n != static_cast<std::size_t>(-2) && n != 0) {
        int w = ::wcwidth(wc);
        // wcwidth gives -1 for a control character, counted here as one column. A combining mark
        // stays at 0.
        g = {n, w < 0 ? 1 : w};
    }
    ::uselocale(previous);
    return g;
}

Glyph sjis_glyph(std::string_view bytes)
{
    auto b = static_cast<unsigned char>(bytes[0]);
    // The bytes between the two ranges, 0xA0 to 0xDF, include the half-width katakana, which stand
    // alone in one column.
    bool lead = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    if (lead && bytes.size() >= 2) {
        auto t = static_cast<unsigned char>(bytes[1]);
        if (t >= 0x40 && t <= 0xFC && t != 0x7F)
            return {2, 2};
    }
    // A lead byte at the end of the text, or before a byte that cannot be a trail, counts alone.
    return {1, 1};
}

// One cell: the character's bytes in its first cell; the second cell of a
// wide character holds nothing and is marked.
struct Cell {
    std::string text = " ";
    bool second_half = false;
    bool wide = false;
};

// Clears a cell and, if it is half of a wide character, the other half too, so that no half is
// left marked without its partner.
void blank(std::vector<Cell>& row, std::size_t column)
{
    if (column >= row.size())
        return;
    if (row[column].second_half && column > 0)
        row[column - 1] = Cell{};
    if (row[column].wide && column + 1 < row.size())
        row[column + 1] = Cell{};
    row[column] = Cell{};
}

} // namespace

std::vector<std::string> screen_rows(std::string_view bytes, ScreenEncoding encoding)
{
    // One row exists from the start, so empty input gives one empty row.
    std::vector<std::vector<Cell>> rows(1);
    std::size_t row = 0, column = 0;
    while (!bytes.empty()) {
        char c = bytes[0];
        if (c == '\r' || c == '\n' || c == '\b') {
            // LF keeps the column, as a raw terminal does: "ab", LF, "c" gives the rows "ab" and "
            // c". Only CR goes back to column 0.
            if (c == '\r')
                column = 0;
            else if (c == '\n' && ++row == rows.size())
                rows.emplace_back();
            else if (c == '\b' && column > 0)
                --column;
            bytes.remove_prefix(1);
            continue;
        }
        Glyph g = encoding == ScreenEncoding::utf8 ? utf8_glyph(bytes) : sjis_glyph(bytes);
        std::string text(bytes.substr(0, g.length));
        if (encoding == ScreenEncoding::utf8 && g.length == 1 && static_cast<unsigned char>(c) >= 0x80)
            text = "\xef\xbf\xbd";
        bytes.remove_prefix(g.length);
        std::vector<Cell>& cells = rows[row];
        if (g.columns == 0) {
            if (column > 0)
                cells[column - 1].text += text;
            continue;
        }
        if (cells.size() < column + static_cast<std::size_t>(g.columns))
            cells.resize(column + static_cast<std::size_t>(g.columns));
        // The old cells are cleared before the new text goes in. With a wide character in columns
        // 0 and 1, CR and "x" leave "x" and a blank.
        for (int i = 0; i < g.columns; ++i)
            blank(cells, column + static_cast<std::size_t>(i));
        cells[column].text = text;
        cells[column].wide = g.columns == 2;
        if (g.columns == 2)
            cells[column + 1] = Cell{"", true, false};
        column += static_cast<std::size_t>(g.columns);
    }
    std::vector<std::string> out;
    for (const std::vector<Cell>& cells : rows) {
        std::string line;
        for (const Cell& cell : cells)
            line += cell.text;
        // For a row of blanks only, find_last_not_of returns npos, and adding 1 wraps to 0, so the
        // whole row is erased.
        line.erase(line.find_last_not_of(' ') + 1);
        out.push_back(line);
    }
    return out;
}

std::size_t display_columns(std::string_view utf8)
{
    std::size_t columns = 0;
    while (!utf8.empty()) {
        Glyph g = utf8_glyph(utf8);
        columns += static_cast<std::size_t>(g.columns);
        utf8.remove_prefix(g.length);
    }
    return columns;
}
