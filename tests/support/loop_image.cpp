#include "loop_image.h"

#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The shutdown request that XFS and ext4 share, and its flag for "lose the
// log": what the disk holds stays, nothing more is written.
constexpr unsigned long going_down = _IOR('X', 125, uint32_t);
constexpr uint32_t no_log_flush = 2;

bool run_quietly(const std::string& command)
{
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

} // namespace

LoopImage::LoopImage(const std::string& type)
{
    if (::geteuid() != 0) {
        why_ = "mounting a file system image needs root";
        return;
    }
    image_ = place_.file("image");
    mount_point_ = place_.file("mnt");
    ::mkdir(mount_point_.c_str(), 0755);
    // XFS with shared extents (the default of current xfsprogs, asked for
    // all the same), btrfs, which always has them, or ext4.
    const std::string make = type == "xfs"     ? "mkfs.xfs -q -f -m reflink=1 "
                             : type == "btrfs" ? "mkfs.btrfs -q -f "
                                               : "mkfs.ext4 -q -F ";
    if (!run_quietly("truncate -s 320M " + image_) || !run_quietly(make + image_)) {
        why_ = "mkfs." + type + " is not available";
        return;
    }
    mounted_ = mount();
    if (!mounted_)
        why_ = "no loop device to mount a " + type + " image on";
}

LoopImage::~LoopImage()
{
    if (mounted_)
        ::umount2(mount_point_.c_str(), MNT_DETACH);
}

bool LoopImage::mount()
{
    return run_quietly("mount -o loop " + image_ + " " + mount_point_);
}

bool LoopImage::cut_power_and_remount()
{
    int fd = ::open(mount_point_.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return false;
    uint32_t flags = no_log_flush;
    bool cut = ::ioctl(fd, going_down, &flags) == 0;
    ::close(fd);
    mounted_ = !run_quietly("umount " + mount_point_);
    if (!cut || mounted_)
        return false;
    mounted_ = mount();
    return mounted_;
}
