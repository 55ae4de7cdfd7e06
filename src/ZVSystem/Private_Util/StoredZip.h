#ifndef ZV_UTIL_STOREDZIP_H
#define ZV_UTIL_STOREDZIP_H

// A writer of ZIP archives whose files are stored without compression, with
// data descriptors and ZIP64 records where sizes, offsets or counts need them.
// Every integer is little-endian; every "version" field says 1.0. Free
// functions, no shared state: any thread. Wide paths are UTF-8 on disk.

#include <ace/Message_Block.h>

#include <cstdint>
#include <string>
#include <vector>

// Writes files, in order, into the archive at archive (".zip" appended unless
// it already ends with its first ".zip"), replacing one that is there. Each
// entry is named by its path as given, without a drive or one leading '/'.
// An archive of 4 GiB or more is then renamed with
// "(if open failed, unzip with latest 7-zip)" before its ".zip".
// 0; -1 for a null or empty archive path, a file that is empty or cannot be
// read, or a failed write (a partial archive then stays).
int zip_nocompress(const std::vector<std::wstring>& files, const wchar_t* archive);

// The record builders below replace out's content with exactly one record,
// the moment of building (UTC) as its time and date where it has them.
// 0; -1 when the block cannot be allocated or a name is longer than 65535 bytes.

// Local file header; a ZIP64 extra field when size is 0xFFFFFFFF or more.
int getLocalFileHeader(const wchar_t* name, uint64_t size, ACE_Message_Block& out);

// Data descriptor: 16 bytes, or 24 with 8-byte sizes when size is 0xFFFFFFFF or more.
int getDataDescriptor(unsigned crc, uint64_t size, ACE_Message_Block& out);

// Central directory header; ZIP64 fields for the size and for the offset of
// the local header, each when it is 0xFFFFFFFF or more.
int getCentralDirFileHeader(const wchar_t* name, uint64_t size, unsigned crc, uint64_t localHeaderOffset,
                            ACE_Message_Block& out);

// ZIP64 end of central directory record (56 bytes).
int getZip64EndRecord(uint64_t entries, unsigned centralDirSize, uint64_t centralDirOffset, ACE_Message_Block& out);

// ZIP64 end of central directory locator (20 bytes).
int getZip64EndLocator(uint64_t zip64EndRecordOffset, ACE_Message_Block& out);

// End of central directory record (22 bytes). *needsZip64 (when not null) is
// set when the count (0xFFFF or more) or the offset (0xFFFFFFFF or more) had
// to be written as a placeholder, and the ZIP64 records must precede it.
int getEndCentralDirRecord(unsigned entries, unsigned centralDirSize, uint64_t centralDirOffset,
                           ACE_Message_Block& out, bool* needsZip64);

// Naming rules of zip_nocompress, exposed for tests: the path written for a
// given archive path, and the name an archive of 4 GiB or more is renamed to.
std::wstring zipArchivePath(const wchar_t* archive);
std::wstring largeZipArchivePath(const std::wstring& path);

#endif
