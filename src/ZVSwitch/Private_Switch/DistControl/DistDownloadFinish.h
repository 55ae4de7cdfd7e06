#ifndef ZV_SWITCH_DISTDOWNLOADFINISH_H
#define ZV_SWITCH_DISTDOWNLOADFINISH_H

#include <ace/Thread_Mutex.h>

#include <string>

#include "Private_Network/Source.h"
#include "Private_Switch/DistControl/DistStateHandler.h"

namespace P2P {
namespace Switch {

class DistFileBuffer;
class FloodSourcePoint;

// Where a download from peers ends. On the buffer's completion the content
// is hashed once (FileHashThread, answered to handle); on the answer:
//   verified or unverified: the uuid's seed file is written into the
//   download folder, then (unless the buffer's keep flag is set) the seed
//   and meta files go to the uuid's seed folder and the folder becomes
//   "S/<uuid>/" (a package also gets its link file); the seeding side takes
//   it as a dynamic seed, the role becomes 5 (a CDS node's relay is told
//   instead), the task gets 3280 "download OK" and a line names the outcome;
//   a mismatch: the buffer starts the download afresh; after MAX_FAILED_CHECKS
//   the task is removed with 4212;
//   data that cannot become a seed (no seed file, a failed move, refused by
//   the seeding side): the task is removed with CODE_NOT_SEEDED and the
//   reason, and no "download OK".
// A restart between the seed file and the move is finished by the seeding
// side's start (DistSeed::moveAllTmpToShare).
//
// Threads: the state handler's message thread. sp and buffer are the source
// point's (not owned; they outlive this object).
class DistDownloadFinish : public DistFinishPath {
 public:
  static const int MAX_FAILED_CHECKS = 3;
  static const int CODE_DOWNLOAD_OK = 3280;
  static const int CODE_CHECK_FAILED = 4212;
  // The checked data cannot become a seed here (its seed file, its move or
  // the seeding side failed): the task is removed with this code and the reason.
  static const int CODE_NOT_SEEDED = 3275;

  DistDownloadFinish(FloodSourcePoint* sp, DistFileBuffer* buffer, unsigned int handle,
                     const P2P::Network::Source& source);

  void onHashResult(FileHashResult* result) override;
  void onCompleted() override;

  int getFailedChecks();

 private:
  DistDownloadFinish(const DistDownloadFinish&) = delete;
  DistDownloadFinish& operator=(const DistDownloadFinish&) = delete;

  void finish(bool verified);
  void failed();
  void notSeeded(const std::wstring& reason);

  FloodSourcePoint* sp_;
  DistFileBuffer* buffer_;
  const unsigned int handle_;
  P2P::Network::Source source_;
  const std::string uuid_;
  ACE_Thread_Mutex lock_;
  bool hashing_;
  bool done_;
  int failedChecks_;
};

namespace testing {
// Called once the seed file (and a package's link file) of a verified
// download is written and before it moves; answering true leaves it there
// (a node stopped between the two).
// Null: none. Set while no download finishes.
typedef bool (*FinishHold)(const std::string& uuid);
void setFinishHold(FinishHold hold);
}  // namespace testing

}  // namespace Switch
}  // namespace P2P

#endif
