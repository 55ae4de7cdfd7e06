#ifndef ZV_PLATFORM_FILEIO_H
#define ZV_PLATFORM_FILEIO_H

// Plain file chores on UTF-8 paths and descriptors, standing in for the
// Windows calls the archive helpers make. EINTR is retried everywhere; errno
// is left as the failing call set it. Any thread.

#include <cstddef>
#include <cstdint>
#include <string>

// The replacing move has its own header; callers that knew it from here still see it.
#include "platform/FileMove.h"

namespace zv {
namespace platform {

// Opens path for reading when it names a regular file (symbolic links
// followed). Never blocks on a FIFO or device. A descriptor the caller closes,
// or -1.
int openRegularFile(const std::string& path);

// 64-bit length of the regular file at path; -1 when it cannot be opened as one.
int64_t regularFileSize(const std::string& path);

// Writes all n bytes; false at the first failure.
bool writeAll(int fd, const void* data, size_t n);

// Reads until n bytes are in or the file ends: the count read, -1 on an error.
long long readFull(int fd, void* data, size_t n);

// The same at a file offset (pread / pwrite): the file position is untouched.
long long preadFull(int fd, void* data, size_t n, uint64_t offset);
bool pwriteAll(int fd, const void* data, size_t n, uint64_t offset);

}  // namespace platform
}  // namespace zv

#endif
