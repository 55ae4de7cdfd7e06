/*
 * Takes a completed peer download through its content check and on to seeding, a fresh download or
 * removal of its task. onCompleted raises hashing_ and queues one hash job; onHashResult accepts
 * an answer only while hashing_ is set and passes it to failed or finish. failed counts
 * mismatches, while finish writes the seed file, moves the data if it should, registers the seed
 * and reports success last. lock_ guards hashing_, done_ and failedChecks_ and is released before
 * other components are called. Once done_ is set, later completions and answers are ignored.
 */
#include "Private_Switch/DistControl/DistDownloadFinish.h"

#include <ace/Guard_T.h>
#include <ace/Log_Msg.h>

#include <atomic>
#include <vector>

#include "Private_Network/NetworkUtil.h"
#include "Private_Switch/DistControl/DistController.h"
#include "Private_Switch/DistControl/DistSPStartStopManager.h"
#include "Private_Switch/DistControl/DistTaskManager.h"
#include "Private_Switch/DistControl/FileHashThread.h"
#include "Private_Switch/DistControl/FileHashVerdict.h"
#include "Private_Switch/DistControl/SeedFile.h"
#include "Private_Switch/DistRelay/DistRelay.h"
#include "Private_Switch/DistSeed/DistSeed.h"
#include "Private_Switch/Ground/ConsoleOutputLock.h"
#include "Private_Switch/SourceController/DistFileBuffer.h"
#include "Private_Switch/SourceController/FloodSPRoleSwitch.h"
#include "Private_Switch/SourceController/FloodSourcePoint.h"
#include "platform/Utf.h"

namespace P2P {
namespace Switch {

// The values stand in the class; these definitions give the constants storage, which they need
// before C++17 when a reference to one is taken.
const int DistDownloadFinish::MAX_FAILED_CHECKS;
const int DistDownloadFinish::CODE_DOWNLOAD_OK;
const int DistDownloadFinish::CODE_CHECK_FAILED;
const int DistDownloadFinish::CODE_NOT_SEEDED;

namespace {

typedef ACE_Guard<ACE_Thread_Mutex> Guard;

std::atomic<testing::FinishHold> g_hold{nullptr};

// The share folder (or the package's save-to folder) whose temporary
// product folder holds dir.
std::wstring shareOf(const std::string& uuid, const std::wstring& dir) {
  // The folder is found by building each share's temporary folder name and comparing it with dir
  // as plain text. No match gives an empty string, which finish takes as "do not move".
  DistController* dist = DistController::instance();
  std::vector<std::wstring> shares;
  if (dist != nullptr) dist->getAllShareDir(uuid.c_str(), 0, shares, nullptr);
  for (const std::wstring& share : shares) {
    std::wstring tmp;
    if (DistController::getTmpDir(uuid, false, share, false, tmp) == 0 && tmp == dir) return share;
  }
  return std::wstring();
}

}  // namespace

void testing::setFinishHold(FinishHold hold) { g_hold.store(hold); }

// uuid_ is read from source_, so source_ must stay declared before uuid_ in the class: members are
// initialised in declaration order.
DistDownloadFinish::DistDownloadFinish(FloodSourcePoint* sp, DistFileBuffer* buffer, unsigned int handle,
                                       const P2P::Network::Source& source)
    : sp_(sp),
      buffer_(buffer),
      handle_(handle),
      source_(source),
      uuid_(source_.getUUID()),
      hashing_(false),
      done_(false),
      failedChecks_(0) {}

int DistDownloadFinish::getFailedChecks() {
  Guard guard(lock_);
  return failedChecks_;
}

void DistDownloadFinish::onCompleted() {
  {
    // hashing_ is raised before the job is queued. Raised afterwards, a quick answer would find it
    // false and be dropped by onHashResult. It also keeps a repeated completion from queueing a
    // second job.
    Guard guard(lock_);
    if (hashing_ || done_) return;
    hashing_ = true;
  }
  std::vector<std::wstring> files;
  if (buffer_ != nullptr) buffer_->getDataFiles(files);
  if (FileHashThread::instance()->addJob(uuid_, files, handle_, source_) == 0) return;
  ACE_ERROR((LM_ERROR, "[DistDownloadFinish::onCompleted]cant check the content of %C\n", uuid_.c_str()));
  // No answer will come for a job that was not queued, so the flag is lowered again; otherwise
  // each later completion would return at the top.
  Guard guard(lock_);
  hashing_ = false;
}

// Takes ownership of result and deletes it on every path, so the verdict and the uuid comparison
// are copied out first. An answer for another uuid, or one that no job is waiting for, is dropped
// without touching the state.
void DistDownloadFinish::onHashResult(FileHashResult* result) {
  if (result == nullptr) return;
  const FileHashVerdict verdict = result->verdict;
  const bool ours = result->uuid == uuid_;
  delete result;
  {
    Guard guard(lock_);
    if (!ours || !hashing_ || done_) return;
    hashing_ = false;
  }
  // Only a mismatch counts as a failure. A verdict that is neither mismatch nor verified still
  // finishes the download, reported as "unverified".
  if (verdict == HASH_MISMATCH)
    failed();
  else
    finish(verdict == HASH_VERIFIED);
}

// With a limit of 3, mismatches 1 and 2 clear the buffer and return with done_ still false, so the
// next completion is hashed again. Mismatch 3 sets done_ and removes the task.
void DistDownloadFinish::failed() {
  int checks;
  {
    Guard guard(lock_);
    // The new count is kept in a local so that the log line and the decision below use the same
    // number without holding the lock.
    checks = ++failedChecks_;
    if (checks >= MAX_FAILED_CHECKS) done_ = true;
  }
  ACE_ERROR((LM_ERROR, "[DistDownloadFinish::onHashResult]content of %C does not match its source, check %d of %d\n",
             uuid_.c_str(), checks, MAX_FAILED_CHECKS));
  if (checks < MAX_FAILED_CHECKS) {
    if (buffer_ == nullptr || buffer_->clearDownload() != 0)
      ACE_ERROR((LM_ERROR, "[DistDownloadFinish::onHashResult]cant start %C afresh\n", uuid_.c_str()));
    return;
  }
  // Nothing of it stays: the temporary data goes with the source point.
  if (buffer_ != nullptr) buffer_->setDataLevel(1, nullptr, nullptr);
  printConsoleLine("******" + uuid_ + " download failed its content check");
  DistTaskManager* tasks = DistTaskManager::instance();
  // The source point is stopped directly only when there is no task manager or it does not accept
  // the removal.
  if (tasks == nullptr || tasks->removeTask(uuid_.c_str(), CODE_CHECK_FAILED, L"content check failed") != 0) {
    DistSPStartStopManager* stopper = DistSPStartStopManager::instance();
    if (stopper != nullptr) stopper->stopSP(uuid_.c_str());
  }
}

void DistDownloadFinish::notSeeded(const std::wstring& reason) {
  printConsoleLine("******" + uuid_ + " download not seeded: " + zv::platform::toUtf8(reason));
  DistTaskManager* tasks = DistTaskManager::instance();
  if (tasks == nullptr || tasks->removeTask(uuid_.c_str(), CODE_NOT_SEEDED, reason.c_str()) != 0) {
    DistSPStartStopManager* stopper = DistSPStartStopManager::instance();
    if (stopper != nullptr) stopper->stopSP(uuid_.c_str());
  }
}

void DistDownloadFinish::finish(bool verified) {
  {
    Guard guard(lock_);
    // Set before any of the work, so each way out of finish, including notSeeded, leaves the
    // download closed to further completions.
    done_ = true;
  }
  const char* outcome = verified ? "verified" : "unverified";
  DistController* dist = DistController::instance();
  DistSeed* seed = dist != nullptr ? dist->getSeed() : nullptr;
  std::wstring fullName;
  if (DistController::isCDSNode()) {
    // The relay side takes a CDS node's slices over.
    DistRelay* relay = dist != nullptr ? dist->getDistRelay() : nullptr;
    if (relay != nullptr) relay->downloadFinished(uuid_.c_str(), true, false);
    std::vector<std::wstring> slices;
    if (buffer_ != nullptr) buffer_->getDataFiles(slices);
    // A CDS node registers the folder of its first slice. Without slices fullName stays empty and
    // is passed on like that.
    if (!slices.empty()) fullName = P2P::Network::NetworkUtil::getDir(slices[0].c_str());
  } else {
    // A null buffer_ gives an empty dir, which returns below before buffer_ is used again without
    // a check.
    const std::wstring dir = buffer_ != nullptr ? buffer_->getDownloadDir() : std::wstring();
    const std::wstring seedFile = DistController::getSeedFileName(dir, uuid_);
    P2P::Network::Source source(source_);
    if (dir.empty() || SeedFile::save(seedFile, source, false, true) < 0) {
      ACE_ERROR((LM_ERROR, "[DistDownloadFinish::onHashResult]cant write the seed file of %C in %W\n", uuid_.c_str(),
                 dir.c_str()));
      notSeeded(L"cant write the seed file");
      return;
    }
    const bool package = source_.getBMulfile();
    std::vector<std::wstring> files;
    buffer_->getDataFiles(files);
    // This is the name for data that stays in place: the folder for a package, the first data file
    // otherwise. A successful move replaces it.
    fullName = package ? dir : (files.empty() ? std::wstring() : files[0]);
    const std::wstring share = shareOf(uuid_, dir);
    const bool move = !buffer_->getKeepFlag() && !share.empty();
    // The uuid is appended to share as it is, so share has to end in a separator: "S/" and uuid
    // "ab12" give "S/ab12/".
    const std::wstring moved = share + zv::platform::fromUtf8(uuid_) + L"/";
    // A package's link file names the folder the move makes and comes before
    // it: a node stopped in between finds it at its next start, when the
    // member list (held in memory only) is gone.
    std::wstring link;
    // dist needs no null check here: move requires a share, and shareOf finds one only through the
    // controller. A missing link file is logged but does not stop the move.
    if (package && move && dist->creatMulFileLinkFile(uuid_.c_str(), moved.c_str(), nullptr, false, link) != 1)
      ACE_ERROR((LM_ERROR, "[DistDownloadFinish::onHashResult]no link file for %C\n", uuid_.c_str()));
    // Loaded once into a local, so the pointer that is tested is also the one called. When the
    // hold answers true, the task gets neither success nor an error.
    testing::FinishHold hold = g_hold.load();
    if (hold != nullptr && hold(uuid_)) return;
    if (move) {
      std::wstring what;
      int error = 0;
      if (DistSeed::moveDownloadToShare(share, dir, uuid_, what, error) != 0) {
        // Left in place: the next start moves it when it can (its seed file
        // is there). A folder of the uuid already in the share folder (an
        // earlier download) is what usually stands in the way.
        ACE_ERROR((LM_ERROR, "[DistDownloadFinish::onHashResult]failed to move %W, lastErr:%d\n", what.c_str(),
                   error));
        notSeeded(L"failed to move " + what + L", lastErr:" + std::to_wstring(error));
        return;
      }
      // The old path is gone after the move, so the seeding side must get the new one: the uuid's
      // folder for a package, the moved file's name otherwise.
      fullName = package ? moved : DistController::getMoveToName(share, source_);
    }
  }
  // A missing controller leaves seed null and ends here too. This comes after the move because
  // fullName must name the data's final place.
  if (seed == nullptr || seed->addSPStartedSHA(uuid_.c_str(), fullName) != 0) {
    ACE_ERROR((LM_ERROR, "[DistDownloadFinish::onHashResult]%C not added as a seed, full name:%W\n", uuid_.c_str(),
               fullName.c_str()));
    // The data stays where it is; only the task learns that it is no seed.
    notSeeded(L"not added as a seed");
    return;
  }
  if (!DistController::isCDSNode() && sp_ != nullptr && sp_->getRoleSwitch() != nullptr)
    sp_->getRoleSwitch()->setRoleState(5);
  ACE_ERROR((LM_INFO, "[DistDownloadFinish::onHashResult]download of %C %C\n", uuid_.c_str(), outcome));
  printConsoleLine("******" + uuid_ + " download " + outcome);
  // Reported last, so "download OK" is seen only after the seeding side has accepted the data.
  DistTaskManager* tasks = DistTaskManager::instance();
  if (tasks != nullptr) tasks->setTaskProgress(uuid_.c_str(), CODE_DOWNLOAD_OK, L"download OK");
}

}  // namespace Switch
}  // namespace P2P
