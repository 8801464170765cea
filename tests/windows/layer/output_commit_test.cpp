// The commit of a new output, looked at around the rename: what stands at
// the name just before it must still be a file the output may replace, and
// just after it the name must lead to the new file. Another program acting
// at those moments is stood for by the test itself, between the calls and
// in the step after the rename.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <windows.h>

#include "folder_entries.h"
#include "system/output.h"
#include "system/win32/internal.h"
#include "temp_dir.h"
#include "wav_fixture.h"

namespace {

using wave::system::FileFault;

class OutputCommit : public ::testing::Test {
protected:
    void SetUp() override
    {
        write_file(dir.file("SRC.WAV"), "source");
        write_file(dir.file("O.WAV"), "older");
        source = wave::system::identity_of(dir.file("SRC.WAV"));
        ASSERT_TRUE(source.known);
    }

    void TearDown() override
    {
        wave::system::win32::set_step_after_rename(nullptr);
        EXPECT_EQ("source", read_file(dir.file("SRC.WAV")));
    }

    // The new output begun at O.WAV with its bytes written.
    void begin()
    {
        wave::system::OutputBegun begun = wave::system::begin_output(dir.file("O.WAV"), source);
        ASSERT_GE(begun.fd, 0);
        ASSERT_EQ(3u, wave::system::write_fully(begun.fd, "new", 3));
    }

    TempDir dir;
    wave::system::FileIdentity source;
};

TEST_F(OutputCommit, TakesTheNameWhenNothingChanged)
{
    begin();
    EXPECT_EQ(FileFault::none, wave::system::commit_output().fault);
    EXPECT_EQ("new", read_file(dir.file("O.WAV")));
    EXPECT_EQ("O.WAV SRC.WAV ", sorted_names(folder_entries(dir.path())));
}

// Between the look when the output began and the commit, the name came to
// lead to something it may not replace: the commit refuses, and what stands
// there stays.
TEST_F(OutputCommit, LooksAtTheNameAgainBeforeTheRename)
{
    struct Case {
        const char* what;
        void (*put)(const std::string& folder);
        FileFault fault;
        const char* left;
    };
    const Case cases[] = {
        {"another name of the source",
         [](const std::string& folder) {
             DeleteFileA((folder + "\\O.WAV").c_str());
             CreateHardLinkA((folder + "\\O.WAV").c_str(), (folder + "\\SRC.WAV").c_str(), nullptr);
         },
         FileFault::output_is_source, "source"},
        {"a read-only file",
         [](const std::string& folder) {
             write_file(folder + "\\O.WAV", "read-only");
             SetFileAttributesA((folder + "\\O.WAV").c_str(), FILE_ATTRIBUTE_READONLY);
         },
         FileFault::no_write_permission, "read-only"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        begin();
        c.put(dir.path());
        EXPECT_EQ(c.fault, wave::system::commit_output().fault);
        EXPECT_EQ(c.left, read_file(dir.file("O.WAV")));
        EXPECT_EQ("O.WAV SRC.WAV ", sorted_names(folder_entries(dir.path())));
        SetFileAttributesA(dir.file("O.WAV").c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(dir.file("O.WAV").c_str());
        write_file(dir.file("O.WAV"), "older");
    }
}

std::string other_folder;

// Right after the rename another program moves the new file away, as the
// new file's sharing lets it, and puts its own at the name.
void take_the_name_over()
{
    MoveFileA((other_folder + "\\O.WAV").c_str(), (other_folder + "\\MOVED.WAV").c_str());
    write_file(other_folder + "\\O.WAV", "other");
}

TEST_F(OutputCommit, LooksAtTheNameAfterTheRename)
{
    other_folder = dir.path();
    wave::system::win32::set_step_after_rename(take_the_name_over);
    begin();
    EXPECT_EQ(FileFault::name_taken_over, wave::system::commit_output().fault);
    EXPECT_EQ("other", read_file(dir.file("O.WAV")));
    // The new file is marked for deletion again; whether the system removes
    // it where another program moved it is the system's (Windows does, wine
    // keeps it), but no hidden name is left.
    for (const std::string& name : folder_entries(dir.path()))
        EXPECT_NE(0u, name.rfind(".wavesuite-", 0)) << name;
}

} // namespace
