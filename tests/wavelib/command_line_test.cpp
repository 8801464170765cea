#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "command_line.h"

namespace {

// Sets the command line from the arguments after the program name.
void set_arguments(std::vector<std::string> args)
{
    std::vector<char*> argv;
    std::string program = "prog";
    argv.push_back(program.data());
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    wave::set_command_line(static_cast<int>(argv.size() - 1), argv.data());
}

std::vector<std::string> words()
{
    std::vector<std::string> out;
    for (int n = 1; n <= wave::param_count(); ++n)
        out.push_back(wave::param_word(n));
    return out;
}

using Words = std::vector<std::string>;

TEST(CommandLine, TwoBlanksAWordATabAWord)
{
    set_arguments({"  a.wav\tb.wav"});
    EXPECT_EQ(wave::param_count(), 2);
    EXPECT_EQ(wave::param_word(1), "a.wav");
    EXPECT_EQ(wave::param_word(2), "b.wav");
    EXPECT_EQ(wave::param_word(3), "");
}

TEST(CommandLine, SplitsEveryArgumentAtEveryByteUpTo20h)
{
    struct Case {
        std::vector<std::string> args;
        Words expected;
    };
    const Case cases[] = {
        {{}, {}},
        {{""}, {}},
        {{"", "/CD"}, {"/CD"}},
        {{" /cd "}, {"/cd"}},
        {{"/CD x"}, {"/CD", "x"}},
        {{"a", "b c", "d"}, {"a", "b", "c", "d"}},
        {{"a\x01" "b\x1f" "c\r\nd"}, {"a", "b", "c", "d"}},
        // 21h and every byte from 7Fh up belong to a word, the bytes of a
        // double-byte character included (8140h is the full-width blank).
        {{"!\x7f\x81\x40\xff"}, {"!\x7f\x81\x40\xff"}},
        // No quoting: quotes and backslashes are ordinary bytes.
        {{"\"a b\"", "c\\ d"}, {"\"a", "b\"", "c\\", "d"}},
        {{"Mixed.Wav"}, {"Mixed.Wav"}},
    };
    for (const Case& c : cases) {
        set_arguments(c.args);
        EXPECT_EQ(words(), c.expected) << c.args.size() << " arguments";
    }
}

TEST(CommandLine, MissingWordsAreEmpty)
{
    set_arguments({"one"});
    EXPECT_EQ(wave::param_word(0), "");
    EXPECT_EQ(wave::param_word(-1), "");
    EXPECT_EQ(wave::param_word(2), "");
    EXPECT_EQ(wave::param_word(1000), "");
}

TEST(CommandLine, ANewCommandLineReplacesTheOld)
{
    set_arguments({"a b c"});
    set_arguments({"d"});
    EXPECT_EQ(words(), Words{"d"});
}

} // namespace
