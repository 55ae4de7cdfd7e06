#ifndef ZV_UTIL_GZIP_H
#define ZV_UTIL_GZIP_H

// gzip (RFC 1952) for files and memory buffers, through zlib. Free functions,
// no shared state: any thread. Wide paths are UTF-8 on disk.

#include <ace/Message_Block.h>

// Writes data's bytes (rd_ptr to wr_ptr, this block only) to a new gzip file
// at path, replacing one that is there. 0; -1 when the file cannot be created
// or written; -4 for a null block or a null or empty path.
int gzip(ACE_Message_Block* data, const wchar_t* path);

// Appends the decompressed contents of the gzip file at path to out (grown as
// needed; its earlier data stays). A file that is not gzip data is appended
// as it is. 0; -1 when the file cannot be opened (logged) or out cannot grow;
// -2 on a read error or a gzip stream cut short (logged); -4 for a null path.
int gunzip(const wchar_t* path, ACE_Message_Block& out);

// Replaces out's content with one gzip member of [data, data+length): the
// 10-byte header, raw deflate at the default level, CRC-32 and length
// (little-endian). 0; -2 when zlib or the block cannot be set up; -3 when
// deflate fails; -4 for a negative length, null data with a length, or no room
// for the trailer.
int gzip(const char* data, int length, ACE_Message_Block& out);

// Decompresses the gzip member that starts at data, reading only
// [data, data+length), and appends its contents to out (grown as needed).
// The trailing CRC-32 is checked, the length field is not; bytes after the
// member are ignored. 0; -1 when inflate or the block cannot be set up; -2 for
// a bad or short header; -3 for corrupt data or a CRC mismatch (the data is
// appended all the same); -4 when the input ends before the member does.
int gunzip(const char* data, int length, ACE_Message_Block& out);

#endif
