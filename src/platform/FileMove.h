#ifndef ZV_PLATFORM_FILEMOVE_H
#define ZV_PLATFORM_FILEMOVE_H

// MoveFileEx with replace-existing and copy-allowed, the one move every
// writer of seed, link and data files goes through. Any thread; no lock.

#include <string>

namespace zv {
namespace platform {

// Renames from over to, replacing an existing to. When to lies on another
// file system (EXDEV) the bytes are copied into a temporary name beside to,
// synced, renamed over to (its folder synced too), and only then is from
// removed. 0 on success; -1 with errno set otherwise, and then from is left
// whole where it was and to is either untouched or already complete (the
// removal of from failed). A regular file only; folders are refused across
// file systems.
int moveFileReplace(const std::string& from, const std::string& to);

// The same on wide paths, which become UTF-8 file names.
int moveFileReplace(const std::wstring& from, const std::wstring& to);

}  // namespace platform
}  // namespace zv

#endif
