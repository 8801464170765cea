// How the cutter's output takes its place: every link on the way followed
// only by the kernel's rule for protected links, a hidden name meddled with,
// a power cut after success, an older file's access list and attributes kept
// or the output refused, an older file written in place where a rename could
// not keep its facts or replace it, outputs that no rename could replace,
// whose older file may be written and how, and hidden copies of killed runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <cctype>
#include <csignal>
#include <ctime>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <vector>

#include "expected_screens.h"
#include "fault_line.h"
#include "hidden_copies.h"
#include "loop_image.h"
#include "run_as_user.h"
#include "run_program.h"
#include "sjis.h"
#include "temp_dir.h"
#include "wav_fixture.h"

namespace {

const std::string error_line = sjis_line("エラーが発生しました.");

std::string source_bytes(uint32_t count, uint32_t seed = 3)
{
    return wav_file(consistent_header(8000, 8, 1, count), count, seed);
}

ino_t inode_of(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

RunResult cut(const std::string& dir, const std::vector<std::string>& args)
{
    RunOptions options;
    options.cwd = dir;
    return run_program(program_path("slicepcm"), args, options);
}

// A root-only file in a root-only directory, and a link on the output's way
// to it that its owner made in a shared directory. The kernel follows such a
// link only for its owner, outside a sticky world-writable directory, or
// when the directory's owner owns it: so must every run, whatever the
// host's setting.
enum class LinkPlace {
    name,          // shared/O.WAV leads to secret/KEEP.WAV
    directory,     // shared/work leads to ../secret
    inside_target, // root's own link via leads to .../shared/work
};

struct LinkOwnership {
    const char* name;
    mode_t dir_mode;
    uid_t dir_owner;
    uid_t link_owner;
    bool followed;
};

const LinkOwnership link_ownerships[] = {
    {"OtherUsersLinkInRootsSharedDirectory", 01777, 0, other_user_id, false},
    {"RootsOwnLink", 01777, 0, 0, true},
    {"DirectoryOwnersLink", 01777, other_user_id, other_user_id, true},
    {"OtherUsersLinkInAStickyDirectoryNotWorldWritable", 01755, 0, other_user_id, true},
    {"OtherUsersLinkInAWorldWritableDirectoryNotSticky", 0777, 0, other_user_id, true},
};

void PrintTo(const LinkOwnership& c, std::ostream* os)
{
    *os << c.name;
}

void PrintTo(LinkPlace place, std::ostream* os)
{
    *os << (place == LinkPlace::name ? "name" : place == LinkPlace::directory ? "directory" : "inside_target");
}

std::string link_case_name(const std::tuple<LinkPlace, LinkOwnership>& c)
{
    static const char* const places[] = {"AsTheName", "AsADirectory", "InsideALinksTarget"};
    return std::string(std::get<1>(c).name) + places[static_cast<int>(std::get<0>(c))];
}

class SlicepcmLinkOnTheWay : public ::testing::TestWithParam<std::tuple<LinkPlace, LinkOwnership>> {};

TEST_P(SlicepcmLinkOnTheWay, IsFollowedOnlyByTheKernelsRule)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "links of another user need root to make";
    const auto& [place, owner] = GetParam();
    TempDir dir;
    ::mkdir(dir.file("secret").c_str(), 0700);
    write_file(dir.file("secret/KEEP.WAV"), "root's own bytes");
    ::chmod(dir.file("secret/KEEP.WAV").c_str(), 0600);
    ::mkdir(dir.file("shared").c_str(), 0700);
    ASSERT_EQ(0, ::chmod(dir.file("shared").c_str(), owner.dir_mode));
    ASSERT_EQ(0, ::chown(dir.file("shared").c_str(), owner.dir_owner, owner.dir_owner));
    const std::string source = source_bytes(1000);
    write_file(dir.file("S.WAV"), source);
    std::string link = dir.file("shared/work");
    std::string output = "shared/work/KEEP.WAV";
    if (place == LinkPlace::name) {
        link = dir.file("shared/O.WAV");
        output = "shared/O.WAV";
        ASSERT_EQ(0, ::symlink(dir.file("secret/KEEP.WAV").c_str(), link.c_str()));
    } else {
        ASSERT_EQ(0, ::symlink("../secret", link.c_str()));
    }
    if (place == LinkPlace::inside_target) {
        ASSERT_EQ(0, ::symlink(dir.file("shared/./work").c_str(), dir.file("via").c_str()));
        output = "via/KEEP.WAV";
    }
    ASSERT_EQ(0, ::lchown(link.c_str(), owner.link_owner, owner.link_owner));

    RunResult r = cut(dir.path(), {"S.WAV", output, "0"});
    if (owner.followed) {
        EXPECT_EQ(0, r.exit_code) << r.err;
        EXPECT_TRUE(read_file(dir.file("secret/KEEP.WAV")) == source);
    } else {
        EXPECT_EQ(1, r.exit_code);
        EXPECT_EQ(error_line, r.out);
        EXPECT_EQ(fault_line(output, "共有ディレクトリにある他のユーザーのシンボリックリンクです"), r.err);
        EXPECT_EQ("root's own bytes", read_file(dir.file("secret/KEEP.WAV")));
    }
    struct stat st {};
    ASSERT_EQ(0, ::lstat(link.c_str(), &st));
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays a link";
    EXPECT_EQ(std::vector<std::string>{}, hidden_names(dir.file("shared")));
    EXPECT_EQ(std::vector<std::string>{}, hidden_names(dir.file("secret")));
}

INSTANTIATE_TEST_SUITE_P(Cases, SlicepcmLinkOnTheWay,
                         ::testing::Combine(::testing::Values(LinkPlace::name, LinkPlace::directory,
                                                              LinkPlace::inside_target),
                                            ::testing::ValuesIn(link_ownerships)),
                         [](const auto& info) { return link_case_name(info.param); });

// Whoever may write the directory meddles with the hidden name while the
// rename is held back (by strace, for 300 ms), once this run's file is in
// it (inotify's word): a file of their own renamed over it, or the hidden
// directory moved aside and one of their own put at its name, holding
// another file or a link of the source. What takes the output's name is
// still this run's copy, and nothing of theirs is touched.
enum class Meddling { file_over_it, directory_replaced, directory_replaced_with_the_source };

struct MeddlingCase {
    const char* name;
    Meddling meddling;
};

void PrintTo(const MeddlingCase& c, std::ostream* os)
{
    *os << c.name;
}

class SlicepcmMeddledHiddenName : public ::testing::TestWithParam<MeddlingCase> {};

TEST_P(SlicepcmMeddledHiddenName, NeverPutsAnotherFileAtTheName)
{
    if (::access("/usr/bin/strace", X_OK) != 0)
        GTEST_SKIP() << "strace, which holds the rename back for the meddling, is not installed";
    const Meddling meddling = GetParam().meddling;
    TempDir dir;
    const std::string source = source_bytes(100000);
    write_file(dir.file("S.WAV"), source);
    write_file(dir.file("O.WAV"), "older output"); // replaced, so a hidden name is needed
    write_file(dir.file("intruder"), "the intruder's bytes");

    int watch = ::inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, dir.path().c_str(), IN_CREATE), 0);
    std::atomic<bool> meddled{false};
    std::string hidden;
    std::thread intruder([&] {
        alignas(struct inotify_event) char events[4096];
        // First the hidden directory, then this run's file inside it.
        while (!meddled) {
            ssize_t n = ::read(watch, events, sizeof events);
            if (n <= 0)
                return;
            for (char* p = events; p < events + n && !meddled;) {
                auto* event = reinterpret_cast<struct inotify_event*>(p);
                p += sizeof *event + event->len;
                if (event->len == 0)
                    continue;
                if (hidden.empty()) {
                    if (std::strncmp(event->name, ".wavesuite-", 11) != 0)
                        continue;
                    hidden = dir.file(event->name);
                    ::inotify_add_watch(watch, hidden.c_str(), IN_CREATE);
                    struct stat st {};
                    if (::lstat((hidden + "/copy").c_str(), &st) != 0)
                        continue;
                } else if (std::strcmp(event->name, "copy") != 0) {
                    continue;
                }
                if (meddling == Meddling::file_over_it) {
                    // A file cannot take a directory's name.
                    meddled = ::rename(dir.file("intruder").c_str(), hidden.c_str()) != 0 && errno == EISDIR;
                    continue;
                }
                if (::rename(hidden.c_str(), dir.file("aside").c_str()) != 0 || ::mkdir(hidden.c_str(), 0700) != 0)
                    return;
                const std::string planted = hidden + "/copy";
                meddled = meddling == Meddling::directory_replaced
                              ? ::link(dir.file("intruder").c_str(), planted.c_str()) == 0
                              : ::link(dir.file("S.WAV").c_str(), planted.c_str()) == 0;
            }
        }
    });
    RunOptions options;
    options.cwd = dir.path();
    // The leak check of a sanitized build cannot run under ptrace.
    RunResult r = run_program("/usr/bin/strace", {"-f", "-qq", "-o", "/dev/null", "-E", "ASAN_OPTIONS=detect_leaks=0",
                                                  "-e", "inject=renameat,renameat2:delay_enter=300000",
                                                  program_path("slicepcm"), "S.WAV", "O.WAV", "0"},
                              options);
    ::close(watch);
    intruder.join();
    ASSERT_TRUE(meddled) << "the hidden name was never meddled with";
    EXPECT_EQ(0, r.exit_code) << r.err;
    EXPECT_EQ("", r.out);
    EXPECT_TRUE(read_file(dir.file("O.WAV")) == source) << "another file took the output's name";
    EXPECT_NE(inode_of(dir.file("S.WAV")), inode_of(dir.file("O.WAV")));
    EXPECT_TRUE(read_file(dir.file("S.WAV")) == source);
    EXPECT_EQ("the intruder's bytes", read_file(dir.file("intruder")));
    if (meddling != Meddling::file_over_it) {
        EXPECT_EQ(std::vector<std::string>{hidden.substr(dir.path().size() + 1)}, hidden_names(dir.path()))
            << "the intruder's own directory stays";
    } else {
        EXPECT_EQ(std::vector<std::string>{}, hidden_names(dir.path()));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SlicepcmMeddledHiddenName,
                         ::testing::Values(MeddlingCase{"AFileOverIt", Meddling::file_over_it},
                                           MeddlingCase{"ReplacedByADirectoryOfAnotherFile", Meddling::directory_replaced},
                                           MeddlingCase{"ReplacedByADirectoryOfTheSourcesLink",
                                                        Meddling::directory_replaced_with_the_source}),
                         [](const auto& info) { return std::string(info.param.name); });

// A power cut right after success: the output is whole, under a new name
// and over an older file, on both journalling file systems.
class SlicepcmPowerCut : public ::testing::TestWithParam<const char*> {};

TEST_P(SlicepcmPowerCut, AfterSuccessLeavesTheOutputWhole)
{
    LoopImage image(GetParam());
    if (!image.usable())
        GTEST_SKIP() << image.why();
    const std::string source = source_bytes(4000000, 5);
    const std::string older = source_bytes(3000000, 9);
    write_file(image.path() + "/S.WAV", source);
    write_file(image.path() + "/OLD.WAV", older);
    ASSERT_EQ(0, ::system(("sync -f " + image.path() + "/S.WAV").c_str()));
    RunResult fresh = cut(image.path(), {"S.WAV", "NEW.WAV", "0"});
    RunResult replacing = cut(image.path(), {"S.WAV", "OLD.WAV", "0"});
    ASSERT_EQ(0, fresh.exit_code) << fresh.err;
    ASSERT_EQ(0, replacing.exit_code) << replacing.err;
    ASSERT_TRUE(image.cut_power_and_remount()) << "the file system could not be shut down and mounted again";
    EXPECT_TRUE(read_file(image.path() + "/NEW.WAV") == source) << "the new name lost its data";
    EXPECT_TRUE(read_file(image.path() + "/OLD.WAV") == source) << "the replaced name lost its data";
    EXPECT_EQ(std::vector<std::string>{}, hidden_names(image.path()));
}

INSTANTIATE_TEST_SUITE_P(FileSystems, SlicepcmPowerCut, ::testing::Values("ext4", "xfs"));

// An older file's access list and user attribute go to the file that
// replaces it.
TEST(SlicepcmOutputPlace, AReplacedFileKeepsItsAccessListAndAttributes)
{
    LoopImage image("ext4");
    if (!image.usable())
        GTEST_SKIP() << image.why();
    const std::string dir = image.path();
    write_file(dir + "/S.WAV", source_bytes(2000));
    write_file(dir + "/O.WAV", "older");
    ::chmod((dir + "/O.WAV").c_str(), 0640);
    ASSERT_EQ(0, ::system(("setfacl -m u:65534:rw,g::r,m::rw " + dir + "/O.WAV").c_str()));
    ASSERT_EQ(0, ::setxattr((dir + "/O.WAV").c_str(), "user.origin", "field", 5, 0));
    const std::string acl_before = run_program("/usr/bin/getfacl", {"-c", dir + "/O.WAV"}).out;
    ASSERT_NE(std::string::npos, acl_before.find("user:nobody:rw-")) << acl_before;

    RunResult r = cut(dir, {"S.WAV", "O.WAV", "0"});
    ASSERT_EQ(0, r.exit_code) << r.err;
    EXPECT_TRUE(read_file(dir + "/O.WAV") == read_file(dir + "/S.WAV"));
    EXPECT_EQ(acl_before, run_program("/usr/bin/getfacl", {"-c", dir + "/O.WAV"}).out);
    char value[16] = {};
    EXPECT_EQ(5, ::getxattr((dir + "/O.WAV").c_str(), "user.origin", value, sizeof value));
    EXPECT_STREQ("field", value);
}

// Root's 0755 directory "locked" in base, where uid 65534 may write its own
// files but make no new one, with a source of 200000 bytes handed to that
// user: the place where an older output of that user's is written in place.
std::string directory_that_takes_no_new_file(const TempDir& base, const std::string& source)
{
    const std::string dir = base.file("locked");
    ::mkdir(dir.c_str(), 0755);
    ::chmod(base.path().c_str(), 0755);
    write_file(dir + "/S.WAV", source);
    hand_to_runner(dir + "/S.WAV");
    return dir;
}

// As uid 65534, its own older output in root's 0755 directory: no new file
// can be made there, so the older one is written in place, keeping its
// inode; a copy that fails there leaves a header that says "not finalised".
TEST(SlicepcmOutputPlace, AnOlderFileInADirectoryThatTakesNoNewFileIsWrittenInPlace)
{
    const std::string why = other_user_skip_reason("slicepcm", slicepcm_usage_screen(), 20);
    if (!why.empty())
        GTEST_SKIP() << why;
    TempDir base;
    const std::string source = source_bytes(200000);
    const std::string dir = directory_that_takes_no_new_file(base, source);
    write_file(dir + "/O.WAV", std::string(300000, 'o'));
    hand_to_runner(dir + "/O.WAV");
    ::chmod((dir + "/O.WAV").c_str(), 0644);
    const ino_t inode = inode_of(dir + "/O.WAV");

    RunOptions options;
    options.cwd = dir;
    RunResult r = run_program_as_other_user(program_path("slicepcm"), {"S.WAV", "O.WAV", "0"}, options);
    EXPECT_EQ(0, r.exit_code) << r.err;
    EXPECT_EQ("", r.out);
    EXPECT_TRUE(read_file(dir + "/O.WAV") == source);
    EXPECT_EQ(inode, inode_of(dir + "/O.WAV"));

    // A file-size limit stops the copy half way.
    options.file_size_limit = 100000;
    r = run_program_as_other_user(program_path("slicepcm"), {"S.WAV", "O.WAV", "0"}, options);
    EXPECT_EQ(1, r.exit_code);
    EXPECT_EQ(inode, inode_of(dir + "/O.WAV"));
    const HeaderFields h = parse_header_bytes(read_file(dir + "/O.WAV"));
    EXPECT_EQ(0u, h.riff_size);
    EXPECT_EQ(0u, h.data_size);
    EXPECT_EQ(std::vector<std::string>{}, hidden_names(dir));
}

// The same older output with a standard stream appended to it: a cut that
// succeeds writes nothing there, so it succeeds; once the output is being
// written in place, a failure's message goes to the other stream where
// that one is safe, nowhere where both are on the output.
TEST(SlicepcmOutputPlace, AnOutputWrittenInPlaceTakesNoByteFromAStandardStream)
{
    const std::string why = other_user_skip_reason("slicepcm", slicepcm_usage_screen(), 20);
    if (!why.empty())
        GTEST_SKIP() << why;
    TempDir base;
    const std::string source = source_bytes(200000);
    const std::string dir = directory_that_takes_no_new_file(base, source);
    const std::string internal_error = sjis_line("内部エラー!!作者まで緊急報告を!!");
    const std::string cut_short = internal_error + fault_line("O.WAV", reason_copy_incomplete(EFBIG));
    struct Case {
        const char* name;
        bool out_on_output, err_on_output;
        long file_size_limit;
        int exit_code;
        std::string out, err;
    };
    const Case cases[] = {
        {"stdout, a cut that succeeds", true, false, -1, 0, "", ""},
        {"stderr, a cut that succeeds", false, true, -1, 0, "", ""},
        {"both, a cut that succeeds", true, true, -1, 0, "", ""},
        {"stdout, a cut cut short", true, false, 100000, 1, "", cut_short},
        {"stderr, a cut cut short", false, true, 100000, 1, cut_short, ""},
        {"both, a cut cut short", true, true, 100000, 1, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(dir + "/O.WAV", std::string(300000, 'o'));
        hand_to_runner(dir + "/O.WAV");
        const ino_t inode = inode_of(dir + "/O.WAV");
        RunOptions options;
        options.cwd = dir;
        options.file_size_limit = c.file_size_limit;
        if (c.out_on_output) {
            options.stdout_path = "O.WAV";
            options.stdout_append = true;
            options.stderr_to_stdout = c.err_on_output;
        } else {
            options.stderr_path = "O.WAV";
        }
        RunResult r = run_program_as_other_user(program_path("slicepcm"), {"S.WAV", "O.WAV", "0"}, options);
        EXPECT_EQ(c.exit_code, r.exit_code);
        EXPECT_EQ(c.out, r.out);
        EXPECT_EQ(c.err, r.err);
        EXPECT_EQ(inode, inode_of(dir + "/O.WAV"));
        const std::string written = read_file(dir + "/O.WAV");
        if (c.exit_code == 0)
            EXPECT_TRUE(written == source);
        else
            EXPECT_EQ(std::string::npos, written.find(internal_error));
        EXPECT_TRUE(read_file(dir + "/S.WAV") == source);
    }
}

// What no rename could replace is refused before a byte is written, with
// the reason.
TEST(SlicepcmOutputPlace, OutputsNoRenameCouldReplaceAreRefusedWithTheReason)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "attributes need root to set";
    TempDir dir;
    write_file(dir.file("S.WAV"), source_bytes(1000));
    const auto refused = [&](const std::string& output, const std::string& reason) {
        RunResult r = cut(dir.path(), {"S.WAV", output, "0"});
        EXPECT_EQ(1, r.exit_code) << output;
        EXPECT_EQ(error_line, r.out) << output;
        EXPECT_EQ(fault_line(output, reason), r.err) << output;
    };

    write_file(dir.file("APPEND.WAV"), "older");
    if (::system(("chattr +a " + dir.file("APPEND.WAV") + " 2>/dev/null").c_str()) == 0) {
        refused("APPEND.WAV", "追記専用のファイルです");
        EXPECT_EQ("older", read_file(dir.file("APPEND.WAV")));
        ::system(("chattr -a " + dir.file("APPEND.WAV")).c_str());
    }
    write_file(dir.file("FIXED.WAV"), "older");
    if (::system(("chattr +i " + dir.file("FIXED.WAV") + " 2>/dev/null").c_str()) == 0) {
        refused("FIXED.WAV", "変更できないファイルです");
        ::system(("chattr -i " + dir.file("FIXED.WAV")).c_str());
    }
    ::mkdir(dir.file("fixed").c_str(), 0755);
    if (::system(("chattr +i " + dir.file("fixed") + " 2>/dev/null").c_str()) == 0) {
        refused("fixed/NEW.WAV", "ディレクトリが変更できません");
        ::system(("chattr -i " + dir.file("fixed")).c_str());
    }
    EXPECT_EQ(std::vector<std::string>{}, hidden_names(dir.path()));
}

// A file bound over the output's name by a mount of its own is no name a
// rename can replace: the bound file is written in place, keeping its
// inode, and the file under the mount is not touched.
TEST(SlicepcmOutputPlace, AFileBoundOverTheNameIsWrittenInPlace)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "bind mounts need root";
    TempDir dir;
    const std::string source = source_bytes(1000);
    write_file(dir.file("S.WAV"), source);
    write_file(dir.file("O.WAV"), "the file under the mount");
    write_file(dir.file("bound"), "the bound file's older bytes");
    const ino_t inode = inode_of(dir.file("bound"));
    if (::mount(dir.file("bound").c_str(), dir.file("O.WAV").c_str(), nullptr, MS_BIND, nullptr) != 0)
        GTEST_SKIP() << "no bind mount here: " << std::strerror(errno);
    RunResult r = cut(dir.path(), {"S.WAV", "O.WAV", "0"});
    const bool written = read_file(dir.file("O.WAV")) == source;
    EXPECT_EQ(0, ::umount(dir.file("O.WAV").c_str()));
    EXPECT_EQ(0, r.exit_code) << r.err;
    EXPECT_EQ("", r.out);
    EXPECT_TRUE(written);
    EXPECT_TRUE(read_file(dir.file("bound")) == source);
    EXPECT_EQ(inode, inode_of(dir.file("bound")));
    EXPECT_EQ("the file under the mount", read_file(dir.file("O.WAV")));
    EXPECT_EQ(std::vector<std::string>{}, hidden_names(dir.path()));
}

// An access list or attribute of the older file that the new one cannot be
// given refuses the output before a byte is written, with the reason, and
// the older file stays as it was. Here the user attribute of a write-only
// file, which its owner may not read and so not copy.
TEST(SlicepcmOutputPlace, AnAttributeThatCannotBeCopiedRefusesTheOutput)
{
    const std::string why = other_user_skip_reason("slicepcm", slicepcm_usage_screen(), 20);
    if (!why.empty())
        GTEST_SKIP() << why;
    TempDir base;
    ::chmod(base.path().c_str(), 0755);
    const std::string dir = base.file("open");
    ::mkdir(dir.c_str(), 0777);
    ::chmod(dir.c_str(), 0777);
    write_file(dir + "/S.WAV", source_bytes(1000));
    hand_to_runner(dir + "/S.WAV");
    write_file(dir + "/O.WAV", "older");
    hand_to_runner(dir + "/O.WAV");
    ASSERT_EQ(0, ::chmod((dir + "/O.WAV").c_str(), 0200));
    if (::setxattr((dir + "/O.WAV").c_str(), "user.origin", "field", 5, 0) != 0)
        GTEST_SKIP() << "no user attributes here: " << std::strerror(errno);
    const ino_t inode = inode_of(dir + "/O.WAV");

    RunOptions options;
    options.cwd = dir;
    RunResult r = run_program_as_other_user(program_path("slicepcm"), {"S.WAV", "O.WAV", "0"}, options);
    EXPECT_EQ(1, r.exit_code);
    EXPECT_EQ(error_line, r.out);
    EXPECT_EQ(fault_line("O.WAV", std::string("アクセス制御リストか拡張属性を引き継げません (") + std::strerror(EACCES) + ")"),
              r.err);
    EXPECT_EQ("older", read_file(dir + "/O.WAV"));
    EXPECT_EQ(inode, inode_of(dir + "/O.WAV"));
    char value[16] = {};
    EXPECT_EQ(5, ::getxattr((dir + "/O.WAV").c_str(), "user.origin", value, sizeof value));
    EXPECT_EQ(std::vector<std::string>{}, hidden_names(dir));
}

// Whose older file stands at the name decides whether it may be written and
// how. A file in a sticky world-writable directory is written only when the
// caller or the directory's owner owns it, root included, as the kernel's
// protected_regular has it for an open that creates or truncates; a file
// that a new one could not replace with its owner and group kept (another
// user's, or of a group the caller is not in) is written in place, keeping
// its inode, owner and group; only the caller's own file is replaced by
// rename.
enum class Way { refused, in_place, by_rename };

struct WhoseFileCase {
    const char* name;
    mode_t dir_mode;
    uid_t file_owner;
    gid_t file_group;
    bool as_root; // else as uid 65534
    Way way;
};

void PrintTo(const WhoseFileCase& c, std::ostream* os)
{
    *os << c.name;
}

constexpr uid_t third_user = 12345;

class SlicepcmWhoseFile : public ::testing::TestWithParam<WhoseFileCase> {};

TEST_P(SlicepcmWhoseFile, DecidesWhetherAndHowItIsWritten)
{
    const WhoseFileCase& c = GetParam();
    if (::geteuid() != 0)
        GTEST_SKIP() << "files of several users need root to make";
    const std::string why = c.as_root ? "" : other_user_skip_reason("slicepcm", slicepcm_usage_screen(), 20);
    if (!why.empty())
        GTEST_SKIP() << why;
    TempDir base;
    ::chmod(base.path().c_str(), 0755);
    const std::string dir = base.file("shared");
    ::mkdir(dir.c_str(), 0700);
    ASSERT_EQ(0, ::chmod(dir.c_str(), c.dir_mode)); // root's directory
    const std::string source = source_bytes(1000);
    write_file(dir + "/S.WAV", source);
    hand_to_runner(dir + "/S.WAV");
    const std::string older = "an older copy of someone's";
    write_file(dir + "/O.WAV", older);
    ASSERT_EQ(0, ::chown((dir + "/O.WAV").c_str(), c.file_owner, c.file_group));
    ASSERT_EQ(0, ::chmod((dir + "/O.WAV").c_str(), 0666));
    const ino_t inode = inode_of(dir + "/O.WAV");

    RunOptions options;
    options.cwd = dir;
    const std::vector<std::string> args = {"S.WAV", "O.WAV", "0"};
    RunResult r = c.as_root ? run_program(program_path("slicepcm"), args, options)
                            : run_program_as_other_user(program_path("slicepcm"), args, options);
    struct stat st {};
    ASSERT_EQ(0, ::lstat((dir + "/O.WAV").c_str(), &st));
    if (c.way == Way::refused) {
        EXPECT_EQ(1, r.exit_code);
        EXPECT_EQ(error_line, r.out);
        EXPECT_EQ(fault_line("O.WAV", "共有ディレクトリにある他のユーザーのファイルです"), r.err);
        EXPECT_EQ(older, read_file(dir + "/O.WAV"));
    } else {
        EXPECT_EQ(0, r.exit_code) << r.err;
        EXPECT_EQ("", r.out);
        EXPECT_TRUE(read_file(dir + "/O.WAV") == source);
    }
    EXPECT_EQ(c.way != Way::by_rename, st.st_ino == inode) << "written in place or not at all: the same inode";
    EXPECT_EQ(c.file_owner, st.st_uid);
    EXPECT_EQ(c.file_group, st.st_gid);
    EXPECT_EQ(std::vector<std::string>{}, hidden_names(dir));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SlicepcmWhoseFile,
    ::testing::Values(
        WhoseFileCase{"TheSharedDirectoryOwnersFile", 01777, 0, 0, false, Way::in_place},
        WhoseFileCase{"AThirdUsersFileInASharedDirectory", 01777, third_user, third_user, false, Way::refused},
        WhoseFileCase{"AnotherUsersFileInRootsSharedDirectoryAsRoot", 01777, other_user_id, other_user_id, true,
                      Way::refused},
        WhoseFileCase{"TheCallersOwnFileInASharedDirectory", 01777, other_user_id, other_user_id, false,
                      Way::by_rename},
        WhoseFileCase{"AThirdUsersFileInAStickyDirectoryNotWorldWritable", 01755, third_user, third_user, false,
                      Way::in_place},
        WhoseFileCase{"AnotherUsersFileOfTheCallersGroup", 0777, 0, other_user_id, false, Way::in_place},
        WhoseFileCase{"TheCallersFileOfAGroupNotTheCallers", 0777, other_user_id, 0, false, Way::in_place},
        WhoseFileCase{"TheCallersOwnFile", 0777, other_user_id, other_user_id, false, Way::by_rename}),
    [](const auto& info) { return std::string(info.param.name); });

// A hidden copy that a killed run or a power cut left is removed by the
// next run that needs a hidden name there (one that replaces an older
// output), never by one that writes a new name: only a directory of the
// suite's pattern, owned by the caller, whose process of this boot and
// process-id namespace has ended, or that an earlier boot of this machine
// left and nothing changed since. Another machine's copy, on a folder two
// machines share, is never touched, even with a process id that has ended
// here, nor one of the earlier pattern that told no machine.
struct CopyCase {
    const char* name;
    const char* program;
    enum { this_machine, other_machine, unknown_machine } machine;
    bool this_boot;
    bool this_namespace;
    bool live;           // the process id is the test's own
    bool before_boot;    // the directory and its file last changed before this boot
    bool removed;
};

TEST(SlicepcmOutputPlace, HiddenCopiesOfEndedRunsOfThisMachineAreRemoved)
{
    const ThisSystem here = this_system();
    if (here.boot.empty() || here.pid_namespace.empty())
        GTEST_SKIP() << "no boot id or process-id namespace to name the copies by";
    pid_t ended = ::fork();
    if (ended == 0)
        ::_exit(0);
    ::waitpid(ended, nullptr, 0);
    const std::string other_machine = "0123456789abcdef0123456789abcdef";
    const std::string earlier_boot = "fedcba9876543210fedcba9876543210";
    const CopyCase cases[] = {
        {"AKilledCut", "slicepcm", CopyCase::this_machine, true, true, false, false, true},
        {"AKilledRepair", "fmtmend", CopyCase::this_machine, true, true, false, false, true},
        {"ALiveRun", "slicepcm", CopyCase::this_machine, true, true, true, false, false},
        {"AnotherNamespace", "slicepcm", CopyCase::this_machine, true, false, false, false, false},
        {"AnotherMachine", "slicepcm", CopyCase::other_machine, false, true, false, true, false},
        {"AnEarlierBoot", "slicepcm", CopyCase::this_machine, false, true, false, true, true},
        {"AnEarlierBootChangedSince", "fmtmend", CopyCase::this_machine, false, true, false, false, false},
        {"AnUnknownMachinesEarlierBoot", "slicepcm", CopyCase::unknown_machine, false, true, false, true, false},
    };
    TempDir dir;
    write_file(dir.file("S.WAV"), source_bytes(1000));
    write_file(dir.file("O.WAV"), "older output");
    std::vector<std::string> kept;
    std::vector<std::string> all;
    unsigned counter = 0;
    const auto plant = [&](const CopyCase& c) {
        std::string machine = c.machine == CopyCase::this_machine    ? here.machine
                              : c.machine == CopyCase::other_machine ? other_machine
                                                                     : std::string("0");
        if (machine.empty())
            return std::string(); // this machine has no id
        const std::string name = ".wavesuite-" + std::string(c.program) + "-" + machine + "-" +
                                 (c.this_boot ? here.boot : earlier_boot) + "-" +
                                 (c.this_namespace ? here.pid_namespace : std::string("1")) + "-" +
                                 std::to_string(c.live ? ::getpid() : ended) + "-" + std::to_string(counter++) +
                                 ".part";
        ::mkdir(dir.file(name).c_str(), 0700);
        write_file(dir.file(name + "/copy"), "partial copy");
        if (c.before_boot) {
            const struct timespec times[2] = {{here.boot_began - 3600, 0}, {here.boot_began - 3600, 0}};
            ::utimensat(AT_FDCWD, dir.file(name + "/copy").c_str(), times, 0);
            ::utimensat(AT_FDCWD, dir.file(name).c_str(), times, 0);
        }
        return name;
    };
    for (const CopyCase& c : cases) {
        const std::string name = plant(c);
        if (name.empty())
            continue;
        all.push_back(name);
        if (!c.removed)
            kept.push_back(name);
    }
    // A copy of the earlier pattern, which told neither machine nor boot.
    const std::string earlier_pattern = ".wavesuite-slicepcm-" + here.pid_namespace + "-" + std::to_string(ended) +
                                        "-0.part";
    write_file(dir.file(earlier_pattern), "partial copy");
    all.push_back(earlier_pattern);
    kept.push_back(earlier_pattern);
    if (::geteuid() == 0) {
        const std::string others = plant(cases[0]);
        ::chown(dir.file(others).c_str(), other_user_id, other_user_id);
        all.push_back(others);
        kept.push_back(others);
    }
    std::sort(all.begin(), all.end());
    std::sort(kept.begin(), kept.end());

    RunResult fresh = cut(dir.path(), {"S.WAV", "NEW.WAV", "0"});
    ASSERT_EQ(0, fresh.exit_code) << fresh.err;
    std::vector<std::string> left = hidden_names(dir.path());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(all, left) << "a run to a new name read the folder";

    RunResult replacing = cut(dir.path(), {"S.WAV", "O.WAV", "0"});
    ASSERT_EQ(0, replacing.exit_code) << replacing.err;
    left = hidden_names(dir.path());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(kept, left);
}

} // namespace
