// A process that holds a write lease on a file, as the file's owner may:
// every open of the file by another process must then first break the lease,
// and an open that waits for that waits until the holder gives the lease up
// or the system's lease-break time (45 s by default) runs out.
#pragma once

#include <string>
#include <sys/types.h>

class LeaseHolder {
public:
    // Takes the lease on path in a child process. Where the tests run as
    // root and may switch to uid 65534, the file is handed to that user and
    // the child takes the lease as that user, the file's owner, without any
    // privilege; otherwise as this process's user.
    explicit LeaseHolder(const std::string& path);
    ~LeaseHolder();
    LeaseHolder(const LeaseHolder&) = delete;
    LeaseHolder& operator=(const LeaseHolder&) = delete;

    // Empty when the lease is held; else why it could not be taken here (a
    // file system without leases, leases turned off), for the skip.
    const std::string& failure() const { return failure_; }

    // Whether the child still holds a lease, asked through the child: it
    // never gives it up by itself, so only the end of the lease-break time
    // takes it away.
    bool holding();

private:
    pid_t child_ = -1;
    int to_child_ = -1;
    int from_child_ = -1;
    std::string failure_;
};
