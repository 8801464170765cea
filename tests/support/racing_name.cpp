/*
 * Keeps replacing a name from a background thread while a test runs, and offers checks on what a
 * directory holds afterwards. The thread lives exactly as long as its NameFlipper.
 */
#include "racing_name.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

NameFlipper::NameFlipper(std::string path, std::vector<std::string> targets)
    : path_(std::move(path)), targets_(std::move(targets))
{
    // Started in the body, when the members it uses are ready. targets_ must not be empty, as next
    // indexes it and wraps by its size.
    thread_ = std::thread([this] {
        std::size_t next = 0;
        while (!stop_.load()) {
            ::unlink(path_.c_str());
            std::this_thread::yield();
            ::symlink(targets_[next].c_str(), path_.c_str());
            next = (next + 1) % targets_.size();
            std::this_thread::yield();
            ++flips_;
        }
    });
}

NameFlipper::~NameFlipper()
{
    stop_ = true;
    // The thread uses the members, so it must end before they are destroyed.
    thread_.join();
}

std::string inode_of(const std::string& path)
{
    struct stat st {};
    // lstat does not follow a symbolic link, so a link yields its own inode.
    if (::lstat(path.c_str(), &st) != 0)
        return "missing";
    return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}

std::vector<std::string> unexpected_entries(const std::string& dir, const std::vector<std::string>& expected)
{
    std::vector<std::string> found;
    DIR* d = ::opendir(dir.c_str());
    if (!d)
        return {"(cannot read " + dir + ")"};
    while (const struct dirent* entry = ::readdir(d)) {
        std::string name = entry->d_name;
        if (name != "." && name != ".." && std::find(expected.begin(), expected.end(), name) == expected.end())
            found.push_back(name);
    }
    ::closedir(d);
    return found;
}
