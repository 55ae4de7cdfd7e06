#ifndef ZV_SWITCH_DISTMULTIFILE_H
#define ZV_SWITCH_DISTMULTIFILE_H

// One data set over a list of file parts: part i is length_i bytes of file i
// from offset_i, and the parts follow each other in list order. Positions
// are 1-based: position p lies in part i when start_i <= p < start_i +
// length_i, at file offset offset_i + (p - start_i), with start_0 = 1 and
// start_{i+1} = start_i + length_i. Reads and writes that cross a part's
// end are split over the files.
//
// After setSessionKey a read set hands out each piece as one encrypted unit
// (per unit of the block size: CRC-32 of the plain chunk, 4 bytes
// little-endian, then the chunk, encrypted as one message); its positions
// and lengths are then those of the encrypted data.
//
// Threads: any, one mutex per set around every file access; reads are meant
// for pool threads (they block on the disk), never reactor threads.

#include <ace/Message_Block.h>
#include <ace/Thread_Mutex.h>

#include <cstdint>
#include <string>
#include <vector>

namespace P2P {
namespace Network {
class Source;
}
namespace SecurityAPI {
class SessionKey;
}
}  // namespace P2P
class MetaData;

namespace P2P {
namespace Switch {

// The data-set parameters of init: the total length twice and the read size
// twice, as the callers hand them over.
struct DistMultiFileParam {
  DistMultiFileParam() : totalLen(0), totalLen2(0), readSize(0), readSize2(0) {}
  DistMultiFileParam(uint64_t total, uint32_t read)
      : totalLen(total), totalLen2(total), readSize(read), readSize2(read) {}
  uint64_t totalLen;
  uint64_t totalLen2;
  uint32_t readSize;
  uint32_t readSize2;
};

class DistMultiFile {
 public:
  // One part of the set.
  struct Entry {
    std::wstring file;
    int fd;
    uint64_t offset;
    uint64_t length;
    uint64_t start;  // 1-based position of its first byte in the set
  };

  DistMultiFile();
  // Closes what is still open.
  ~DistMultiFile();

  // Opens the files of the set (UTF-8 on disk). Read mode opens existing
  // files read-only. Write mode opens them read-write, creating missing
  // ones, and reserves each on disk up to offset + length (posix_fallocate,
  // or ftruncate where the file system cannot). Three lists of one length,
  // not empty; blockSize is the piece step (the unit of encrypted reads).
  // 0; -1 (logged, nothing left open) for bad lists or a file that cannot
  // be opened or reserved; -2 when the set is open already.
  // mayBeAbsent (null: none; else one flag per file): in read mode a flagged
  // file that does not exist is left out, and reads that reach it fail.
  int init(const std::vector<std::wstring>& files, const std::vector<uint64_t>& offsets,
           const std::vector<uint64_t>& lengths, bool forWrite, uint32_t blockSize, const DistMultiFileParam& param,
           bool mediaPlay, const std::vector<bool>* mayBeAbsent = nullptr);

  // From now on reads encrypt with key (held, not owned: the caller keeps
  // it alive until fini; null goes back to plain reads). Read sets only.
  // 0; -1 for a write set or a block size the unit format cannot use.
  int setSessionKey(P2P::SecurityAPI::SessionKey* key);

  // Plain: up to length bytes from position into block at its write
  // position (the block grows when short); fewer at the set's end or when a
  // file holds less than its part. Encrypted: position is a unit start of
  // the encrypted data and length the encrypted bytes asked; each unit
  // covers the plain bytes from convertEncryLenToOriginalLen_(position - 1).
  // The bytes placed in block; -1 for a position outside the set, a length
  // of 1 GiB or more or a read error, -2 for a cipher failure.
  int readData(uint64_t position, uint32_t length, ACE_Message_Block& block);

  // Writes length bytes from position, never past limit (a 1-based last
  // position; the set's end when larger), so the last piece may be cut. The
  // bytes written; -1 for a read set, a position outside [1, limit] or a
  // write error.
  int writeData(uint64_t position, const char* data, uint32_t length, uint64_t limit);

  // Writes the meta blocks (head and index) into the set's first file
  // through the media layer's saveMetaData. Its result; -1 without the
  // media layer or an open set.
  int saveMetaData(P2P::Network::Source& source, std::vector<MetaData>& metas);

  // Closes every file; init may open the set again.
  void fini();

  // Position and offset in its file of 1-based position p: 0 with the
  // part's index, -1 outside the set.
  int locate(uint64_t position, size_t& index, uint64_t& fileOffset) const;

  uint64_t getTotalLen() const { return total_; }
  const DistMultiFileParam& getParam() const { return param_; }
  bool isMediaPlay() const { return mediaPlay_; }
  bool isOpen() const { return !entries_.empty(); }
  const std::vector<Entry>& entries() const { return entries_; }

 private:
  DistMultiFile(const DistMultiFile&) = delete;
  DistMultiFile& operator=(const DistMultiFile&) = delete;

  // Plain bytes [position, position + length) into out; the count read
  // (short at the set's end or a short file), -1 on error. Caller holds lock_.
  long long readPlain(uint64_t position, uint64_t length, char* out);
  // readData of an encrypting set. Caller holds lock_.
  int readEncrypted(uint64_t position, uint32_t length, ACE_Message_Block& block);
  void closeAll();

  mutable ACE_Thread_Mutex lock_;
  std::vector<Entry> entries_;
  uint64_t total_;
  bool forWrite_;
  uint32_t blockSize_;
  DistMultiFileParam param_;
  bool mediaPlay_;
  P2P::SecurityAPI::SessionKey* key_;
  // One unit of scratch for encrypted reads, so memory does not grow with the read.
  std::vector<char> unit_;
};

}  // namespace Switch
}  // namespace P2P

#endif
