#ifndef ZV_UTIL_VZARCHIVE_H
#define ZV_UTIL_VZARCHIVE_H

// The core's own archive, extension ".vz": one gzip stream holding a file-list
// header (big-endian) and then the listed files' contents back to back.
// Free functions, no shared state: any thread, but two calls must not work on
// the same archive or destination at once. Wide paths are UTF-8 on disk.
//
// Return codes: 0 success; -1 a file that cannot be opened, read or written
// (an empty file to pack included); -2 a header or stream that does not match
// its own lengths, or an archive that ends early; -3 more than 20480 entries;
// -4 a bad argument (null or empty path, nothing to pack, a path outside its
// base, a destination that cannot be made, an entry name that would leave it).

#include <ace/Message_Block.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

// One entry of an archive's file list: the file is base + name.
struct FileNameAndSize {
  std::wstring base;  // ends with '/'; not stored in the archive
  std::wstring name;  // relative to base, '/' separated
  uint64_t size = 0;
};

// Where a header is read from: the file descriptor handle, or, when handle is
// ACE_INVALID_HANDLE, the gzip stream gz. Neither is owned or closed here.
struct FILE_GZ_HANDLE {
  ACE_HANDLE handle = ACE_INVALID_HANDLE;
  gzFile gz = nullptr;
};

// The most entries one archive holds.
const unsigned VZ_MAX_ENTRIES = 0x5000;
// Entry names (UTF-8) are shorter than this.
const unsigned VZ_MAX_NAME_BYTES = 500;

// Lists the files of paths (files, or folders walked below them; a folder's
// entries are named from the folder's own name down), measures them, and
// appends the 8-byte length prefix and the file-list header to out (grown as
// needed). entries is replaced by the list, sizes filled in.
int packageFileNameAndSize(const std::vector<std::wstring>& paths, ACE_Message_Block& out,
                           std::vector<FileNameAndSize>& entries);

// Reads the length prefix and the file-list header from source into entries
// (base = destination as given), checking every length, and sets headerBytes
// to the bytes they took. On success the source is left at the first file's
// data. destination must name a folder, or one level that can be created.
int parseFileNameAndSize(FILE_GZ_HANDLE source, const wchar_t* destination, std::vector<FileNameAndSize>& entries,
                         unsigned& headerBytes);

// Packs the "|"-separated paths of list into the archive at archive, or, when
// archive is null or empty, into "<name of the first item>[__].vz" in the
// current folder ("__" when there are several items). Written to
// archive + ".vztmp" first and renamed over the archive when complete; after a
// failure the ".vztmp" file stays.
int zvzip(const wchar_t* list, const wchar_t* archive);

// Unpacks the archive into destination (null: the archive's own folder).
// Every entry name is checked before anything is written: absolute names,
// drives and ".." are refused with -4. Files are written as name + ".vztmp",
// checked against their sizes and then renamed over their names. An archive
// that ends early gives -2 and its ".vztmp" files are removed; other failures
// leave them.
int zvunzip(const wchar_t* archive, const wchar_t* destination);

#endif
