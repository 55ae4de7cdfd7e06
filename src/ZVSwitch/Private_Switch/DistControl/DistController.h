#ifndef ZV_SWITCH_DISTCONTROLLER_H
#define ZV_SWITCH_DISTCONTROLLER_H

#include <ace/Message_Block.h>
#include <ace/Recursive_Thread_Mutex.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Private_Security/DigitalDigest.h"
#include "Private_System/P2P_Singleton.h"

class MetaData;
class ProcessState;

namespace P2P {
namespace Network {
class Source;
}
namespace SecurityAPI {
class PKIKey;
class SessionKey;
}  // namespace SecurityAPI
}  // namespace P2P

namespace P2P {
namespace Switch {

class DistSeed;

// The distribution engine's hub. For now: the node-type bits of section
// "Dist" and the start and stop the entry points call. Host thread.
class DistController {
 public:
  DistController();
  virtual ~DistController() {}
  static DistController* instance();

  // Started on the transports' arrival; 0 (or the test answer).
  virtual int ini(bool flag);
  virtual int fini();
  // Adds the CDS (0x80) or SIS (0x40) bit from "Dist"/"ISCDS" and
  // "Dist"/"ISSIS"; -1 when such a node knows no root server, else 0.
  virtual int initParameter();
  // "Dist"/"MAXCONNNODE" as initParameter last read it: 0 or missing gives
  // 300, below 50 gives 50. Any thread.
  unsigned int getMaxConnNode() const;

  bool isVodCacheInited() const { return false; }

  // The seeding side; null while there is none (no start makes one yet).
  DistSeed* getDistSeed() const { return distSeed_; }
  // Held, not owned: whoever sets seed keeps it alive and sets null before
  // deleting it. Host thread, before the callers run.
  void setDistSeed(DistSeed* seed) { distSeed_ = seed; }

 private:
  DistController(const DistController&) = delete;
  DistController& operator=(const DistController&) = delete;

  DistSeed* distSeed_;

 public:
  // ==== File digests and file encryption (DistControllerDigest.cpp) ====
  // Digests handed around as text are lower-case hexadecimal. The static
  // ones need no started controller and take none of its locks.

  // MD5 of length bytes of data: 0 with out set up afresh holding the 16
  // digest bytes, -1 for empty input, a null out or a digest failure (the
  // reused MD5 object is then destroyed and made anew next time). Takes the
  // MD5 lock.
  int getMD5(const char* data, int length, ACE_Message_Block* out);
  // The same for callers already holding getMD5Lock().
  int getMD50(const char* data, int length, ACE_Message_Block* out);
  ACE_Recursive_Thread_Mutex& getMD5Lock() { return md5Lock_; }
  // SHA-1 likewise, 20 bytes, under the SHA-1 lock.
  int getSHA(const char* data, int length, ACE_Message_Block* out);

  // SHA-1 text of a whole file, read in 1 MiB blocks: 0, or -1 when the
  // file cannot be opened or hashed.
  static int getFileSha(const std::wstring& path, std::string& out);
  // SHA-1 text of the concatenation of files in list order, read as one
  // data set in pieces of readSize bytes; total gets the summed sizes.
  // Optional: fileCRCs one CRC-32 per file of exactly its bytes, blockCRCs
  // one per piece, state asked before each piece whether the work is still
  // wanted and told the percentage after it. 1; -100 when state said stop;
  // the state's negative answer to a percentage; -1 otherwise (logged).
  // The caller's thread; the state is called from it.
  static int getFileSha(const std::vector<std::wstring>& files, int readSize, std::string& out, uint64_t& total,
                        std::vector<uint32_t>* fileCRCs, ProcessState* state, std::vector<uint32_t>* blockCRCs);

  // The digest check of seed and link files: the last 40 bytes must be the
  // lower-case SHA-1 text of everything before them. 0, or -1 (a file of 40
  // bytes or less, or one that cannot be opened, without a message). The
  // handle form reads from the start, rewinds and leaves the handle open;
  // path only names the file in logs.
  static int checkSHAValid(const std::wstring& path);
  static int checkSHAValid(ACE_HANDLE handle, const std::wstring& path);

  // The media meta data of a media file through the media layer's
  // getMetaData (file, folder): metas filled, rawMeta (may be null) set up
  // afresh with the bytes of "RAWMETA", and the source's attributes "RM"
  // and "IL" set to the lengths of "RAWMETA" and "INDX1". 0; -1 without the
  // media layer or when it has no meta data.
  static int getMetaInfoInterface(const std::wstring& folder, const std::wstring& file, P2P::Network::Source& source,
                                  ACE_Message_Block* rawMeta, std::vector<MetaData>& metas, bool flag);

 private:
  // The reused digest objects of getMD5 and getSHA, each under its lock.
  struct DigestDeleter {
    void operator()(P2P::SecurityAPI::DigitalDigest* digest) const;
  };
  typedef std::unique_ptr<P2P::SecurityAPI::DigitalDigest, DigestDeleter> DigestPtr;
  // Digest of data into out with the object kept in slot; caller holds its lock.
  static int digestInto(DigestPtr& slot, P2P::SecurityAPI::HASHTYPE type, const char* data, int length,
                        ACE_Message_Block* out);
  // Destroys both digest objects (fini).
  void finiDigests();
  ACE_Recursive_Thread_Mutex md5Lock_;
  ACE_Recursive_Thread_Mutex shaLock_;
  DigestPtr md5_;
  DigestPtr sha_;
  // ==== end of file digests and file encryption ====
};

typedef P2P::System::P2P_Singleton<DistController, ACE_Recursive_Thread_Mutex> DistControllerSingleton;

namespace testing {
// What ini answers from now on (0 at first); the flag of its last call; calls so far.
void setDistIniResult(int result);
bool lastDistIniFlag();
int distIniCalls();
int distFiniCalls();
}  // namespace testing

}  // namespace Switch
}  // namespace P2P

#endif
