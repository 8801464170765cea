// A directory tree as the hardening rows compare it before and after a run:
// equal snapshots mean that no file was created, removed, rewritten or
// re-permitted.
#pragma once

#include <map>
#include <string>

// Path below the root -> the entry's type, mode, length and a hash of its
// bytes (or a link's target). A file beyond 16 MiB (the sparse ones) is
// hashed by its first and last MiB, so that a snapshot stays quick.
using Snapshot = std::map<std::string, std::string>;

Snapshot snapshot(const std::string& root);
