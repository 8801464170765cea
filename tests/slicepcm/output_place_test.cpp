// How the cutter's output takes its place: every link on the way followed
// only by the kernel's rule for protected links, a name swapped under the
// rename, a power cut after success, an older file's access list and
// attributes kept or the output refused, an older file written in place
// where a rename could not keep its facts or replace it, outputs that no
// rename could replace, whose older file may be written and how, and hidden
// copies of killed runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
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

std::vector<std::string> hidden_names(const std::string& dir)
{
    std::vector<std::string> names;
    RunResult r = run_program("/bin/ls", {"-A", dir});
    std::size_t at = 0;
    while (at < r.out.size()) {
        std::size_t end = r.out.find('\n', at);
        std::string name = r.out.substr(at, end - at);
        if (name.rfind(".wavesuite-", 0) == 0)
            names.push_back(name);
        at = end == std::string::npos ? r.out.size() : end + 1;
    }
    return names;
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

// Whoever may write the directory puts a file of their own at the hidden
// name between its making and the rename (the rename held back by strace
// for the swap, on inotify's word): the run must not say success.
struct SwapCase {
    const char* name;
    bool source_link; // the swapped-in file is a hard link of the source
};

void PrintTo(const SwapCase& c, std::ostream* os)
{
    *os << c.name;
}

class SlicepcmSwappedHiddenName : public ::testing::TestWithParam<SwapCase> {};

TEST_P(SlicepcmSwappedHiddenName, IsNeverReportedAsSuccess)
{
    if (::access("/usr/bin/strace", X_OK) != 0)
        GTEST_SKIP() << "strace, which holds the rename back for the swap, is not installed";
    TempDir dir;
    const std::string source = source_bytes(100000);
    write_file(dir.file("S.WAV"), source);
    write_file(dir.file("intruder"), "the intruder's bytes");
    if (GetParam().source_link) {
        ASSERT_EQ(0, ::link(dir.file("S.WAV").c_str(), dir.file("intruder.link").c_str()));
    }

    int watch = ::inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, dir.path().c_str(), IN_CREATE), 0);
    std::atomic<bool> swapped{false};
    std::thread swapper([&] {
        alignas(struct inotify_event) char events[4096];
        while (!swapped) {
            ssize_t n = ::read(watch, events, sizeof events);
            if (n <= 0)
                return;
            for (char* p = events; p < events + n;) {
                auto* event = reinterpret_cast<struct inotify_event*>(p);
                p += sizeof *event + event->len;
                if (event->len == 0 || std::strncmp(event->name, ".wavesuite-", 11) != 0)
                    continue;
                const std::string hidden = dir.file(event->name);
                const std::string from = dir.file(GetParam().source_link ? "intruder.link" : "intruder");
                swapped = ::rename(from.c_str(), hidden.c_str()) == 0;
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
    swapper.join();
    ASSERT_TRUE(swapped) << "the hidden name was never swapped";
    EXPECT_EQ(1, r.exit_code);
    EXPECT_EQ(error_line, r.out);
    EXPECT_EQ(fault_line("O.WAV", "出力先が別のファイルに置き換えられました"), r.err);
    EXPECT_TRUE(read_file(dir.file("S.WAV")) == source);
    EXPECT_EQ(std::vector<std::string>{}, hidden_names(dir.path()));
}

INSTANTIATE_TEST_SUITE_P(Cases, SlicepcmSwappedHiddenName,
                         ::testing::Values(SwapCase{"AnotherFile", false}, SwapCase{"TheSourcesOwnInode", true}),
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

// As uid 65534, its own older output in root's 0755 directory: no new file
// can be made there, so the older one is written in place, keeping its
// inode; a copy that fails there leaves a header that says "not finalised".
TEST(SlicepcmOutputPlace, AnOlderFileInADirectoryThatTakesNoNewFileIsWrittenInPlace)
{
    const std::string why = other_user_skip_reason("slicepcm", slicepcm_usage_screen(), 20);
    if (!why.empty())
        GTEST_SKIP() << why;
    TempDir base;
    const std::string dir = base.file("locked");
    ::mkdir(dir.c_str(), 0755);
    ::chmod(base.path().c_str(), 0755);
    const std::string source = source_bytes(200000);
    write_file(dir + "/S.WAV", source);
    hand_to_runner(dir + "/S.WAV");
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
    const std::string dir = base.file("locked");
    ::mkdir(dir.c_str(), 0755);
    ::chmod(base.path().c_str(), 0755);
    const std::string source = source_bytes(200000);
    write_file(dir + "/S.WAV", source);
    hand_to_runner(dir + "/S.WAV");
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
    ::mkdir(dir.file("log").c_str(), 0755);
    if (::system(("chattr +a " + dir.file("log") + " 2>/dev/null").c_str()) == 0) {
        refused("log/NEW.WAV", "ディレクトリが追記専用です");
        EXPECT_EQ(std::vector<std::string>{}, hidden_names(dir.file("log")));
        ::system(("chattr -a " + dir.file("log")).c_str());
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

// A hidden copy that a killed run left is removed by the next run: only one
// of the suite's pattern, owned by the caller, whose process has ended.
TEST(SlicepcmOutputPlace, HiddenCopiesOfEndedRunsAreRemovedByTheNextRun)
{
    char ns[64] = {};
    ssize_t n = ::readlink("/proc/self/ns/pid", ns, sizeof ns - 1);
    if (n <= 0)
        GTEST_SKIP() << "no /proc/self/ns/pid to name the process-id namespace";
    const std::string ns_id(std::strchr(ns, '[') + 1, std::strchr(ns, ']'));
    pid_t ended = ::fork();
    if (ended == 0)
        ::_exit(0);
    ::waitpid(ended, nullptr, 0);
    TempDir dir;
    write_file(dir.file("S.WAV"), source_bytes(1000));
    const auto hidden = [&](const std::string& program, long pid) {
        return ".wavesuite-" + program + "-" + ns_id + "-" + std::to_string(pid) + "-0.part";
    };
    const std::string abandoned_cut = hidden("slicepcm", ended);
    const std::string abandoned_repair = hidden("fmtmend", ended);
    const std::string live = hidden("slicepcm", ::getpid());
    const std::string other_namespace = ".wavesuite-slicepcm-1-" + std::to_string(ended) + "-0.part";
    for (const std::string& name : {abandoned_cut, abandoned_repair, live, other_namespace})
        write_file(dir.file(name), "partial copy");
    std::vector<std::string> kept = {live, other_namespace};
    if (::geteuid() == 0) {
        const std::string others = hidden("fmtmend", ended).insert(11, "x");
        write_file(dir.file(others), "another user's copy");
        hand_to_runner(dir.file(others));
        kept.push_back(others);
    }

    RunResult r = cut(dir.path(), {"S.WAV", "O.WAV", "0"});
    ASSERT_EQ(0, r.exit_code) << r.err;
    std::vector<std::string> left = hidden_names(dir.path());
    std::sort(left.begin(), left.end());
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, left);
}

} // namespace
