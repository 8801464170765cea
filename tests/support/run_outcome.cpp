/*
 * Builds the report text of a failed console write and holds a finished run to it; the checks are
 * non-fatal, so one bad run shows every mismatch.
 */
#include "run_outcome.h"

#include <algorithm>
#include <cstdio>

#include <gtest/gtest.h>

std::string failed_write_report(int code, const std::string& reason)
{
    char text[64];
    std::snprintf(text, sizeof text, "Runtime error %03d at stdout.\r\n", code);
    return reason.empty() ? text : text + ("stdout: " + reason + "\r\n");
}

void expect_outcome(const RunResult& r, int exit_code, const std::string& out, const std::string& err,
                    std::initializer_list<int> own_codes, bool report_expected)
{
    EXPECT_EQ(0, r.signal);
    EXPECT_FALSE(r.timed_out);
    if (std::find(own_codes.begin(), own_codes.end(), r.exit_code) == own_codes.end() && report_expected) {
        // Only the start is compared, since a reason line may follow the report.
        EXPECT_TRUE(r.err.starts_with(failed_write_report(r.exit_code))) << r.err;
    }
    EXPECT_EQ(exit_code, r.exit_code);
    EXPECT_EQ(out, r.out);
    EXPECT_EQ(err, r.err);
}
