/*
 * Runs PLAYSPAN in the examples folder and prints its exit code and output.
 */
#include <gtest/gtest.h>
#include "run_exe.h"
TEST(Smoke, Runs)
{
    ExeOptions o; o.cwd = examples_path();
    ExeResult r = run_exe("PLAYSPAN", "", o);
    std::printf("rc=%d\n[%s]\n[%s]\n", r.exit_code, r.out.c_str(), r.err.c_str());
}
