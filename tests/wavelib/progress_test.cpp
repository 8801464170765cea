// The progress line's text for given figures, in both encodings.
#include <string>

#include <gtest/gtest.h>

#include "library_texts.h"
#include "progress.h"
#include "sjis.h"

namespace {

constexpr int64_t mib = int64_t{1} << 20;

struct LineCase {
    const char* what;
    bool syncing;
    // Bytes finished so far; -1 means the amount cannot be known, and the line then shows just the
    // stage and the total, without percent, rate or time left.
    int64_t done;
    int64_t total;
    // At 0.0 there is no rate to divide by, so the time left is expected as "--:--".
    double bytes_per_second;
    // The percent is right-aligned in three columns, so the blanks before it count in the
    // comparison.
    const char* expected; // UTF-8
};

TEST(ProgressLine, GivesTheStagePercentSizesRateAndTimeLeft)
{
    // Time left is the remaining bytes over the rate: 3900 MiB at 1.0 MiB/s is 3900 s, or 1:05:00.
    // Percent is cut, not rounded up: 100 of 4000 is 2.5 and shows as 2%.
    const LineCase cases[] = {
        {"half of 1 GiB at 2 MiB/s", false, 512 * mib, 1024 * mib, 2.0 * mib,
         "コピー中  50%  512/1024 MiB  2.0 MiB/秒  残り 4:16"},
        {"an hour and more left", true, 100 * mib, 4000 * mib, 1.0 * mib,
         "ディスクへ書き込み中   2%  100/4000 MiB  1.0 MiB/秒  残り 1:05:00"},
        {"no rate yet: the time left is not known", true, 0, 30 * mib, 0.0,
         "ディスクへ書き込み中   0%  0.0/30.0 MiB  0.0 MiB/秒  残り --:--"},
        {"small sizes with a decimal", false, 3 * mib / 2, 10 * mib, 0.5 * mib,
         "コピー中  15%  1.5/10.0 MiB  0.5 MiB/秒  残り 0:17"},
        {"a sync that cannot be followed: the total alone", true, -1, 1023 * mib, 0.0,
         "ディスクへ書き込み中  1023 MiB"},
        {"all of it", false, 700 * mib, 700 * mib, 35.25 * mib,
         "コピー中 100%  700/700 MiB  35.2 MiB/秒  残り 0:00"},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.what);
        const wave::ProgramText stage = c.syncing ? wave::texts::progress_syncing : wave::texts::progress_copying;
        EXPECT_EQ(c.expected, wave::progress_line(stage, c.done, c.total, c.bytes_per_second, wave::TextEncoding::utf8));
        // Converting the same literal holds both encodings to one wording and spacing.
        EXPECT_EQ(sjis(c.expected),
                  wave::progress_line(stage, c.done, c.total, c.bytes_per_second, wave::TextEncoding::shift_jis));
    }
}

} // namespace
