// parse_long on any text, against a reference parse written here another
// way: the text is split into its blanks, sign, "$" and digits first, and
// the digits are checked as a whole before any value is formed.
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz_entry.h"
#include "text.h"

namespace {

[[noreturn]] void fail(const char* what, std::string_view text, int32_t got, int32_t expected)
{
    // The text carries no closing zero byte, so its length goes in as the precision; the printed
    // text still stops early at a zero byte inside it.
    std::fprintf(stderr, "invariant broken: %s for \"%.*s\": %d, expected %d\n", what,
                 static_cast<int>(text.size()), text.data(), got, expected);
    std::abort();
}

struct Parsed {
    int32_t value = 0;
    bool failed = true;
};

Parsed reference_parse(std::string_view text)
{
    std::size_t at = text.find_first_not_of(' ');
    if (at == std::string_view::npos)
        return {};
    std::string_view rest = text.substr(at);
    bool negative = false;
    if (rest.front() == '+' || rest.front() == '-') {
        negative = rest.front() == '-';
        rest.remove_prefix(1);
    }
    // The sign is taken before the "$", so "-$10" is -16 while "$-10" fails on its "-".
    bool hexadecimal = !rest.empty() && rest.front() == '$';
    if (hexadecimal)
        rest.remove_prefix(1);
    std::string_view allowed = hexadecimal ? "0123456789ABCDEFabcdef" : "0123456789";
    // A sign or "$" with no digit behind it fails, and so does a trailing blank, since only
    // leading ones were skipped.
    if (rest.empty() || rest.find_first_not_of(allowed) != std::string_view::npos)
        return {};

    // Leading zeros must not count towards the digit limit: "$00000000F" has nine digits but one
    // significant one, and gives 15. All zeros leave nothing significant, and the magnitude stays
    // 0.
    std::size_t first_significant = rest.find_first_not_of('0');
    std::string_view significant = first_significant == std::string_view::npos ? "" : rest.substr(first_significant);
    // Eight hexadecimal digits make 32 bits; ten decimal digits are enough
    // for 2147483647.
    if (significant.size() > (hexadecimal ? 8u : 10u))
        return {};
    uint64_t magnitude = 0;
    if (!significant.empty())
        std::from_chars(significant.data(), significant.data() + significant.size(), magnitude, hexadecimal ? 16 : 10);
    // Only decimal is held to 2^31 - 1, and before the sign is applied, so "-2147483648" fails
    // too. Hexadecimal may fill all 32 bits: "$FFFFFFFF" gives -1.
    if (!hexadecimal && magnitude > 2147483647u)
        return {};
    uint32_t bits = static_cast<uint32_t>(magnitude);
    // Negation in unsigned arithmetic wraps modulo 2^32 without overflow: "-$FFFFFFFF" gives 1,
    // and "-$80000000" stays -2^31.
    if (negative)
        bits = 0u - bits;
    return {static_cast<int32_t>(bits), false};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    // Neither 0 nor a valid failure position, so a call that leaves it unwritten breaks one of the
    // checks below.
    int position = -1;
    int32_t value = wave::parse_long(text, &position);
    Parsed expected = reference_parse(text);

    // This covers failures as well: a failed reference parse holds 0, so parse_long must return 0
    // then.
    if (value != expected.value)
        fail("value", text, value, expected.value);
    if ((position != 0) != expected.failed)
        fail(expected.failed ? "parse should fail (position)" : "parse should succeed (position)", text, position, 0);
    // One past the last byte is allowed, for text that ends too early; empty text can thus report
    // only 1.
    if (expected.failed && (position < 1 || static_cast<std::size_t>(position) > size + 1))
        fail("failure position outside the text", text, position, 0);
    if (wave::parse_long(text) != value)
        fail("value without the failure position", text, wave::parse_long(text), value);

    // Every value but -2^31 reads back from its decimal text.
    if (!expected.failed && value != INT32_MIN) {
        std::string decimal = std::to_string(value);
        if (wave::parse_long(decimal) != value)
            fail("decimal text does not read back", decimal, wave::parse_long(decimal), value);
    }
    return 0;
}
