// A file system of its own, on a loop-mounted image in a temporary
// directory: for file systems the test's own directory is not (ACLs,
// attributes, shared extents), and for power cuts (the file system shut
// down without writing its log, then mounted again).
#pragma once

#include <string>

#include "temp_dir.h"

class LoopImage {
public:
    // type: "ext4", "xfs" or "btrfs". Check usable() before anything else; why()
    // says what was missing.
    explicit LoopImage(const std::string& type);
    ~LoopImage();
    LoopImage(const LoopImage&) = delete;
    LoopImage& operator=(const LoopImage&) = delete;

    bool usable() const { return mounted_; }
    const std::string& why() const { return why_; }
    const std::string& path() const { return mount_point_; }

    // A power cut: whatever the file system holds only in memory or in its
    // unwritten log is lost, as the disk would lose it. Then unmounted and
    // mounted again.
    bool cut_power_and_remount();

private:
    bool mount();

    TempDir place_;
    std::string image_;
    std::string mount_point_;
    std::string why_;
    bool mounted_ = false;
};
