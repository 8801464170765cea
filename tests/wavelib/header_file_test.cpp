/*
 * Checks the way of a header from a source file into the global wave::header and out again to a
 * destination file. The calls that open, read, create and commit return true on failure, so the
 * tests expect false where a step succeeds. A source is opened and its header read; then a
 * destination is created, written and committed, and only the commit puts it under its name.
 * Source, destination and header are state of the library shared by the tests, so the fixture
 * closes both files after each one. Further tests cover what is refused, which mode and owner a
 * replaced file has, and what remains when the program ends early.
 */
#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <vector>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "header_file.h"
#include "system/output.h"
#include "temp_dir.h"
#include "wav_fixture.h"
#include "wave_header.h"

namespace {

// Encodes the global header again, so one comparison with the file's bytes covers all its fields.
std::string library_header_bytes()
{
    wave::HeaderBytes block = wave::encode_header(wave::header);
    return std::string(block.begin(), block.end());
}

// The count includes "." and ".." and the descriptor opendir itself uses, so only the difference
// between two calls has a meaning.
int open_descriptor_count()
{
    int count = 0;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        while (::readdir(dir))
            ++count;
        ::closedir(dir);
    }
    return count;
}

class HeaderFile : public ::testing::Test {
protected:
    // Runs after a failed ASSERT too, and before dir is destroyed, so no file stays open into the
    // next test.
    void TearDown() override
    {
        wave::close_source();
        wave::close_destination();
    }

    // The chmod gives the file exactly this mode, whatever the umask left of it at creation. A
    // name with a directory in it needs that directory to exist already.
    std::string make(const std::string& name, const std::string& bytes, mode_t mode = 0644)
    {
        std::string path = dir.file(name);
        write_file(path, bytes);
        ::chmod(path.c_str(), mode);
        return path;
    }

    TempDir dir;
};

TEST_F(HeaderFile, ReadsACanonicalHeaderAsOne44ByteBlock)
{
    HeaderFields fields = consistent_header(22050, 8, 1, 1000);
    // A tag other than the usual 1 shows that read_header takes the field over as it is.
    fields.format_tag = 0xFFFE;
    std::string path = make("a.wav", wav_file(fields, 1000));
    uint64_t before = file_hash(path);

    ASSERT_FALSE(wave::open_source(path));
    EXPECT_FALSE(wave::read_header());
    EXPECT_EQ(library_header_bytes(), header_bytes(fields));
    EXPECT_EQ(wave::get_sample_rate(), 22050);
    EXPECT_FALSE(wave::is_16_bit());
    EXPECT_FALSE(wave::is_stereo());
    wave::close_source();
    // Opened for reading and writing, but never written.
    EXPECT_EQ(file_hash(path), before);
}

TEST_F(HeaderFile, ANewOpenStartsAtOffsetZeroAgain)
{
    std::string path = make("a.wav", wav_file(consistent_header(44100, 16, 2, 8), 8));
    ASSERT_FALSE(wave::open_source(path));
    ASSERT_FALSE(wave::read_header());
    // Opening again while open rebinds the source at offset 0, without
    // leaving the earlier descriptor behind.
    int descriptors = open_descriptor_count();
    // A descriptor left behind by each open would raise the count by 20.
    for (int i = 0; i < 20; ++i) {
        ASSERT_FALSE(wave::open_source(path));
        EXPECT_FALSE(wave::read_header());
    }
    EXPECT_EQ(open_descriptor_count(), descriptors);
}

struct TagCase {
    const char* what;
    std::string bytes;
};

// Overwrites as many bytes as the text has, so the length and all other offsets stay. The text may
// contain NUL bytes.
std::string with(std::string bytes, std::size_t at, const std::string& text)
{
    bytes.replace(at, text.size(), text);
    return bytes;
}

TEST_F(HeaderFile, TagsDecideWhatIsTakenAsWave)
{
    const std::string good = wav_file(consistent_header(44100, 16, 2, 100), 100);
    // The canonical layout with an 18-byte fmt chunk: "data" stands at 38.
    HeaderFields eighteen = consistent_header(44100, 16, 2, 100);
    // header_bytes still writes the 44-byte layout with only the size field changed. The fmt data
    // begins at 20 and its 16 bytes end at 36, so the two extra bytes go in there.
    eighteen.fmt_size = 18;
    std::string long_fmt = header_bytes(eighteen);
    long_fmt.insert(36, std::string(2, '\0'));
    long_fmt += sample_bytes(100);
    // Another chunk before "data".
    std::string list_chunk = header_bytes(consistent_header(44100, 16, 2, 100));
    // The 8 bytes of the data chunk's tag and size give way to a 12-byte LIST chunk followed by a
    // new data tag and size, 0x64 being the 100 bytes of samples. "data" then stands at 48 instead
    // of 36.
    list_chunk.replace(36, 8, std::string("LIST\4\0\0\0abcd", 12) + std::string("data\x64\0\0\0", 8));
    list_chunk.resize(list_chunk.size() + 100, 'x');

    const TagCase not_wave[] = {
        {"lower-case riff", with(good, 0, "riff")},
        {"RIFX", with(good, 0, "RIFX")},
        {"an AVI file", with(good, 8, "AVI ")},
        {"lower-case wave", with(good, 8, "wave")},
        {"fmt without its blank", with(good, 12, std::string("fmt\0", 4))},
        {"FMT", with(good, 12, "FMT ")},
        {"DATA", with(good, 36, "DATA")},
        {"datA", with(good, 36, "datA")},
        {"an 18-byte fmt chunk", long_fmt},
        {"a chunk before data", list_chunk},
        {"a text file", "This is not a sound file, but it is long enough to fill 44 bytes.\r\n"},
        {"an empty file", ""},
    };
    for (const TagCase& c : not_wave) {
        std::string path = make("t.wav", c.bytes);
        ASSERT_FALSE(wave::open_source(path)) << c.what;
        EXPECT_TRUE(wave::read_header()) << c.what;
        wave::close_source();
    }

    // The same name with good bytes is accepted, so the refusals above came from the content and
    // left nothing behind that blocks a later read.
    std::string path = make("t.wav", good);
    ASSERT_FALSE(wave::open_source(path));
    EXPECT_FALSE(wave::read_header());
}

TEST_F(HeaderFile, AShortFileIsNotWaveEvenWhenItsTagsAreThere)
{
    const std::string good = header_bytes(consistent_header(44100, 16, 2, 100));
    // 43 lacks one byte of the block, 40 ends just after the "data" tag, and 36 just before it.
    for (std::size_t length : {43u, 40u, 36u, 1u}) {
        // A good header first, so that its bytes are what a short read leaves
        // behind: with them the tags of every length here would match.
        ASSERT_FALSE(wave::open_source(make("good.wav", good)));
        ASSERT_FALSE(wave::read_header());
        // The good source is not closed first: this open replaces it, and the header bytes read
        // from it are what a short read could leave in place.
        ASSERT_FALSE(wave::open_source(make("short.wav", good.substr(0, length))));
        EXPECT_TRUE(wave::read_header()) << length << " bytes";
    }
}

// A source must be a regular file that can be read and written, although these tests only read it.
// Each refusal comes from the open itself, before a header is looked at.
TEST_F(HeaderFile, OpenSourceRefusesWhatCannotBeOpenedForWriting)
{
    const std::string good = wav_file(consistent_header(44100, 16, 2, 100), 100);
    // No write bit at all is read-only, even for a process that could write it.
    std::string read_only = make("ro.wav", good, 0444);
    std::string no_access = make("none.wav", good, 0);
    std::string subdir = dir.file("dir.wav");
    ASSERT_EQ(::mkdir(subdir.c_str(), 0755), 0);
    std::string fifo = dir.file("fifo.wav");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);

    EXPECT_TRUE(wave::open_source(read_only));
    EXPECT_TRUE(wave::open_source(no_access));
    EXPECT_TRUE(wave::open_source(subdir));
    EXPECT_TRUE(wave::open_source(fifo)); // without waiting for a writer
    // A device that can be opened for reading and writing, yet no regular file.
    EXPECT_TRUE(wave::open_source("/dev/zero"));
    EXPECT_TRUE(wave::open_source(dir.file("missing.wav")));
    EXPECT_TRUE(wave::open_source(dir.file("nowhere/a.wav")));
    EXPECT_TRUE(wave::open_source(""));
    EXPECT_FALSE(file_exists(dir.file("missing.wav"))); // nothing is created

    // One write bit is enough.
    EXPECT_FALSE(wave::open_source(make("w.wav", good, 0200 | 0444)));
}

TEST_F(HeaderFile, FollowsASymbolicLinkToARegularFile)
{
    std::string target = make("target.wav", wav_file(consistent_header(8000, 8, 1, 10), 10));
    std::string link = dir.file("link.wav");
    // The target is given relative to the link's own directory, not to the directory the test runs
    // in.
    ASSERT_EQ(::symlink("target.wav", link.c_str()), 0);
    ASSERT_FALSE(wave::open_source(link));
    EXPECT_FALSE(wave::read_header());
    EXPECT_EQ(wave::get_sample_rate(), 8000);
}

TEST_F(HeaderFile, WritesTheHeaderAsOne44ByteLittleEndianBlock)
{
    // The four bytes of data_size all differ, so any wrong byte order shows. That it does not fit
    // the 64 bytes of data is no obstacle, as read_header judges the tags and not the sizes.
    HeaderFields fields = consistent_header(48000, 16, 2, 0x81020304u);
    fields.format_tag = 0xABCD;
    std::string source = make("src.wav", wav_file(fields, 64));
    ASSERT_FALSE(wave::open_source(source));
    ASSERT_FALSE(wave::read_header());
    // Changed after reading, so the written block must come from wave::header and not from the
    // source's bytes. As an unsigned field, -2 is 0xFFFFFFFE.
    wave::header.sample_rate = -2;
    wave::header.channels = 0x8001;
    wave::close_source();

    std::string destination = dir.file("new.wav");
    ASSERT_FALSE(wave::create_destination(destination));
    wave::write_header();
    ASSERT_FALSE(wave::commit_destination());

    fields.sample_rate = 0xFFFFFFFE;
    fields.channels = 0x8001;
    // write_header alone was called, so the file is the 44 bytes of the header and nothing more.
    EXPECT_EQ(read_file(destination), header_bytes(fields));
}

// The names in the directory but the ones given, which a run must not leave
// behind.
std::vector<std::string> other_names(const std::string& dir, std::vector<std::string> expected)
{
    // directory_iterator leaves out just "." and "..", so hidden names are found as well.
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        if (std::find(expected.begin(), expected.end(), entry.path().filename().string()) == expected.end())
            found.push_back(entry.path().filename().string());
    return found;
}

// lstat does not follow a link, so this is the mode of the name itself. The mask drops the file
// type, and a name that does not exist gives 0.
mode_t mode_of(const std::string& path)
{
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st.st_mode & 07777;
}

TEST_F(HeaderFile, ADestinationTakesTheNameOnlyWhenCommitted)
{
    const std::string header = header_bytes(consistent_header(44100, 16, 2, 4));
    ASSERT_FALSE(wave::open_source(make("src.wav", header)));
    ASSERT_FALSE(wave::read_header());
    wave::close_source();

    // Both ways of holding the new file before it has its name must behave alike, so the whole
    // course runs once with unnamed files allowed and once without.
    for (bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "unnamed new file" : "hidden named new file");
        wave::system::set_unnamed_files_allowed(unnamed);
        std::string destination = make("old.wav", std::string(5000, 'o'), 0640);
        // Run as root, the replacement keeps the old file's owner and group.
        const bool as_root = ::geteuid() == 0;
        // Only root may give a file away. 65534 differs from root's own 0, so an owner that was
        // kept can be told from the one a new file would get.
        if (as_root) {
            ASSERT_EQ(0, ::chown(destination.c_str(), 65534, 65534));
        }

        // Dropped: the old file keeps its bytes, and nothing new is left.
        ASSERT_FALSE(wave::create_destination(destination));
        wave::write_header();
        // Closing without a commit is what drops the new file.
        wave::close_destination();
        EXPECT_EQ(std::string(5000, 'o'), read_file(destination));
        EXPECT_EQ(std::vector<std::string>{}, other_names(dir.path(), {"src.wav", "old.wav"}));

        // Committed: the new bytes under the old name and mode.
        ASSERT_FALSE(wave::create_destination(destination));
        wave::write_header();
        // The header is written by now, but the old name still leads to the old file until the
        // commit.
        EXPECT_EQ(std::string(5000, 'o'), read_file(destination));
        ASSERT_FALSE(wave::commit_destination());
        EXPECT_EQ(header, read_file(destination));
        EXPECT_EQ(0640u, mode_of(destination));
        struct stat st {};
        ASSERT_EQ(0, ::stat(destination.c_str(), &st));
        if (as_root) {
            EXPECT_EQ(65534u, st.st_uid);
            EXPECT_EQ(65534u, st.st_gid);
        }
        EXPECT_EQ(std::vector<std::string>{}, other_names(dir.path(), {"src.wav", "old.wav"}));
        ::unlink(destination.c_str());
    }
    // The setting belongs to the whole process and would otherwise carry over into later tests.
    wave::system::set_unnamed_files_allowed(true);
}

// The hidden name of a file system without unnamed files is removed however
// the program ends before the copy is put in place: by an exit, or by a
// signal (Ctrl-C included), which still ends it as that signal would.
TEST_F(HeaderFile, AHiddenNewFileGoesWithTheProgram)
{
    make("src.wav", header_bytes(consistent_header(44100, 16, 2, 4)));
    struct Ending {
        const char* name;
        int signal_number; // 0: exit code 1
    } endings[] = {{"exit", 0},         {"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP},
                   {"SIGALRM", SIGALRM}, {"SIGXCPU", SIGXCPU},
                   // Ctrl-C, which the cutter leaves to the system.
                   {"SIGINT", SIGINT}};
    for (const Ending& ending : endings) {
        SCOPED_TRACE(ending.name);
        pid_t pid = ::fork();
        if (pid == 0) {
            wave::system::set_unnamed_files_allowed(false);
            // Any of the three calls returning true means failure; the order matters, as the
            // header must be read before it can be written.
            if (wave::open_source(dir.file("src.wav")) || wave::read_header() ||
                wave::create_destination(dir.file("new.wav")))
                _exit(2);
            wave::write_header();
            if (other_names(dir.path(), {"src.wav"}).size() != 1)
                _exit(3); // the hidden file is there while the copy is under way
            if (ending.signal_number)
                ::raise(ending.signal_number);
            // std::exit runs the exit handlers, which _exit would skip. It does not destroy the
            // fixture, so the directory is still there for the parent to look at. A signal that
            // failed to end the child would also lead here and be noticed as a normal exit.
            std::exit(1);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        // The parent must see a death by that very signal, so a handler that tidies up may not
        // turn it into an ordinary exit code.
        if (ending.signal_number) {
            ASSERT_TRUE(WIFSIGNALED(status)) << status;
            EXPECT_EQ(ending.signal_number, WTERMSIG(status));
        } else {
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(1, WEXITSTATUS(status));
        }
        EXPECT_EQ(std::vector<std::string>{}, other_names(dir.path(), {"src.wav"}));
    }
}

TEST_F(HeaderFile, ANewNameGetsTheUsualModeUnderTheMask)
{
    ASSERT_FALSE(wave::open_source(make("src.wav", header_bytes(consistent_header(44100, 16, 2, 4)))));
    ASSERT_FALSE(wave::read_header());
    wave::close_source();
    // 0666 less the mask 027 leaves 0640. The mask stays in force until after the commit, so it
    // covers whichever step settles the mode.
    mode_t previous = ::umask(027);
    ASSERT_FALSE(wave::create_destination(dir.file("new.wav")));
    wave::write_header();
    EXPECT_FALSE(wave::commit_destination());
    ::umask(previous);
    EXPECT_EQ(0640u, mode_of(dir.file("new.wav")));
}

// The link must survive and still hold its old text, while the file behind it gets the new bytes
// and keeps its mode. 0604 is unlike a usual default, so a mode that was not carried over would
// show.
TEST_F(HeaderFile, ALinkAsTheDestinationReplacesTheFileItLeadsTo)
{
    const std::string header = header_bytes(consistent_header(44100, 16, 2, 4));
    ASSERT_FALSE(wave::open_source(make("src.wav", header)));
    ASSERT_FALSE(wave::read_header());
    ASSERT_EQ(::mkdir(dir.file("elsewhere").c_str(), 0755), 0);
    make("elsewhere/target.wav", "old", 0604);
    std::string link = dir.file("link.wav");
    ASSERT_EQ(::symlink("elsewhere/target.wav", link.c_str()), 0);

    ASSERT_FALSE(wave::create_destination(link));
    wave::write_header();
    ASSERT_FALSE(wave::commit_destination());
    // readlink adds no terminator; the zeroed array and the size less one provide it.
    char target[256] = {};
    ASSERT_GT(::readlink(link.c_str(), target, sizeof target - 1), 0);
    EXPECT_EQ(std::string("elsewhere/target.wav"), target);
    EXPECT_EQ(header, read_file(dir.file("elsewhere/target.wav")));
    EXPECT_EQ(0604u, mode_of(dir.file("elsewhere/target.wav")));

    // A link that leads nowhere, or to the source itself, is refused.
    ASSERT_EQ(::symlink("missing.wav", dir.file("dangling.wav").c_str()), 0);
    EXPECT_TRUE(wave::create_destination(dir.file("dangling.wav")));
    EXPECT_FALSE(file_exists(dir.file("missing.wav")));
    // src.wav has not been closed, so it is still the open source when it is named below, through
    // the link and directly.
    ASSERT_EQ(::symlink("src.wav", dir.file("to_source.wav").c_str()), 0);
    EXPECT_TRUE(wave::create_destination(dir.file("to_source.wav")));
    EXPECT_TRUE(wave::create_destination(dir.file("src.wav")));
    EXPECT_EQ(header, read_file(dir.file("src.wav")));
}

// A refusal must come before anything is changed: the read-only file keeps its bytes and mode, and
// a missing directory is not created.
TEST_F(HeaderFile, CreateDestinationLeavesWhatItRefusesAsItWas)
{
    const std::string old_bytes = std::string(300, 'k');
    std::string read_only = make("ro.wav", old_bytes, 0444);
    EXPECT_TRUE(wave::create_destination(read_only));
    EXPECT_EQ(read_file(read_only), old_bytes);
    struct stat st;
    ASSERT_EQ(::stat(read_only.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0444u);

    std::string subdir = dir.file("dir.wav");
    ASSERT_EQ(::mkdir(subdir.c_str(), 0755), 0);
    EXPECT_TRUE(wave::create_destination(subdir));
    EXPECT_TRUE(wave::create_destination(dir.file("nowhere/x.wav")));
    EXPECT_FALSE(file_exists(dir.file("nowhere")));
    std::string fifo = dir.file("fifo.wav");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
    EXPECT_TRUE(wave::create_destination(fifo)); // looked at, never opened
    // With the slash at the end the path names the directory and no file in it.
    EXPECT_TRUE(wave::create_destination(dir.path() + "/"));
}

// What counts is which file a path leads to, not its spelling or content: b.wav holds the same
// byte as a.wav and is still another file. A name that leads to no file is not even the same as
// itself.
TEST_F(HeaderFile, NamesSameFileSeesThroughPathsAndLinks)
{
    std::string a = make("a.wav", "a");
    make("b.wav", "a");
    ASSERT_EQ(::symlink("a.wav", dir.file("link.wav").c_str()), 0);
    EXPECT_TRUE(wave::names_same_file(a, dir.file("link.wav")));
    EXPECT_TRUE(wave::names_same_file(a, dir.path() + "/./a.wav"));
    EXPECT_FALSE(wave::names_same_file(a, dir.file("b.wav")));
    EXPECT_FALSE(wave::names_same_file(a, dir.file("missing.wav")));
    EXPECT_FALSE(wave::names_same_file(dir.file("missing.wav"), dir.file("missing.wav")));
}

} // namespace
