#ifndef ZV_PLATFORM_ATOMICFILE_H
#define ZV_PLATFORM_ATOMICFILE_H

// Whole-file writes that a crash cannot tear: a reader, and the next start
// after a kill -9, sees the old file or the complete new one. The bytes go to
// an unnamed file in the target's folder (O_TMPFILE), which is synced before
// it gets a name, so a killed writer leaves nothing behind. Where the file
// system has no unnamed files, the fixed name temporaryPath(path) is used
// instead, and removeStaleTemporary (called at start) deletes what a crash left.
// Functions answer -1 with errno set on failure; any thread may call them.

#include <cstddef>
#include <string>

namespace zv {
namespace platform {

// path + ".tmp": the one temporary name a write to path may leave after a crash.
std::string temporaryPath(const std::string& path);

// Replaces path with data: through a temporary linked as temporaryPath(path)
// and renamed over path, with the file synced before and its folder after the
// rename. The new file gets newMode, or, with keepMode and an existing path,
// that file's permission bits and (when the caller may give files away) its
// owner and group. 0 on success.
int replaceFile(const std::string& path, const std::string& data, unsigned newMode, bool keepMode);

// Gives path the content data (mode newMode) only when path does not exist;
// an existing path is never touched. The file is synced before it gets its
// name, so path is either absent or complete. 1 created, 0 path existed, -1 failure.
int createFileExclusive(const std::string& path, const char* data, size_t length, unsigned newMode);

// Removes temporaryPath(path) when a crash left it; nothing else.
void removeStaleTemporary(const std::string& path);

// Test seam: called once the new bytes are written and synced, before the file
// gets any name (null: nothing). Set before any file is written.
void setWriteHook(void (*hook)());

}  // namespace platform
}  // namespace zv

#endif
