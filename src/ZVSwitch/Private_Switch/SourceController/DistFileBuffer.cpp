/*
 * Keeps the pieces of one source between the network, a shared memory store and the data files. A
 * downloading buffer takes pieces in storePiece, the store hands evicted ones back through
 * writePiece, and flush writes them to disk and then saves the ".zvmet" that lets a restart
 * resume. held_ names the pieces the buffer can serve, written_ those known to be on disk, and
 * only written_ goes into the meta file. init comes first and stop last; taskLock_ keeps opening,
 * flushing, clearing and stopping apart, metaLock_ orders the saves, and lock_ guards the tables
 * for short moments. They are taken in that order, and file I/O is done without lock_.
 */
#include "Private_Switch/SourceController/DistFileBuffer.h"

#include <ace/Guard_T.h>
#include <ace/Log_Msg.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "Private_Network/NetworkUtil.h"
#include "Private_Network/NodeInformation.h"
#include "Private_Switch/DistControl/DistController.h"
#include "Private_Switch/DistControl/DistMetaFile.h"
#include "Private_Switch/DistControl/DistTaskManager.h"
#include "Private_Switch/DistControl/SeedDirManager.h"
#include "Private_Switch/DistSeed/DistSeed.h"
#include "Private_Switch/Ground/SourceUuid.h"
#include "Private_System/MessageManager.h"
#include "platform/Clock.h"
#include "platform/Utf.h"

using P2P::Network::IndexTandem;
using P2P::Network::NetworkUtil;

namespace P2P {
namespace Switch {

namespace {

// Ranges are sorted by their first index, so only the last range starting at or before index can
// contain it. With ranges 1-8193 and 20481-20481, index 12289 finds 1-8193 as its candidate and
// fails on the upper end. Alignment to a piece start is not checked here.
bool holds(const TandemSet& set, uint64_t index) {
  TandemSet::const_iterator it = set.upper_bound(IndexTandem(index, UINT64_MAX));
  if (it == set.begin()) return false;
  --it;
  return it->first <= index && index <= it->second;
}

// A named array rather than a literal at the place of use, because storePiece compares the reason
// by pointer.
const char kFlushBehind[] = "flush behind";

bool fileExists(const std::wstring& path) { return NetworkUtil::isFileExisted(path.c_str()); }

// Returns -1 when the path cannot be examined, which no source length check in openSeed can take
// for a match with a normal length.
int64_t fileSize(const std::wstring& path) {
  struct stat st;
  if (::stat(zv::platform::toUtf8(path).c_str(), &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

// Makes every missing level of a folder that ends in "/".
bool makeFolder(const std::wstring& dir) {
  std::wstring path = dir;
  return NetworkUtil::createRelativeFold(path, 0) == 0 && NetworkUtil::isDir(dir.c_str());
}

}  // namespace

// last_ is the 1-based byte position where the last piece starts, not the end of the data. For
// 10000 bytes in steps of 4096 it is 1 + 9999 / 4096 * 4096 = 8193, so the pieces start at 1, 4097
// and 8193. It is 0 when there is no data or no step, and the division is not reached then.
DistFileBuffer::DistFileBuffer(const P2P::Network::Source& source, int roleValue, unsigned int stateHandler)
    : source_(source),
      uuid_(source_.getUUID()),
      step_(source_.getStep()),
      dataLen_(source_.getFileLen()),
      last_(dataLen_ == 0 || step_ == 0 ? 0 : 1 + (dataLen_ - 1) / step_ * step_),
      store_(BufferLRUManager::instance()),
      bufferId_(store_->newBufferId()),
      stateHandler_(stateHandler),
      pendingBytes_(0),
      pendingBound_(MAX_PENDING_FLUSH),
      behind_(false),
      slotCount_(),
      slotTime_(),
      metaDirty_(false),
      lastMetaSave_(0),
      savedComplete_(false),
      role_(roleValue),
      keep_(false),
      dataLevel_(0),
      started_(false),
      stopping_(false),
      finished_(false),
      moving_(false),
      createdPosted_(false),
      writeFailing_(false),
      metaFailing_(false),
      codeBeforeFailure_(0),
      metaFd_(ACE_INVALID_HANDLE) {}

// stop returns at once for a buffer that is not started, so blocks and byte counts still left are
// given back here. The store's pending total is shared, and must not keep the share of a buffer
// that is gone.
DistFileBuffer::~DistFileBuffer() {
  stop();
  for (auto& p : inFlight_) p.second->release();
  if (pendingBytes_ != 0) store_->addPendingBytes(-static_cast<int64_t>(pendingBytes_));
}

// Relies on neighbouring ranges being merged when they are added: whole means exactly one range,
// from 1 to the start of the last piece.
bool DistFileBuffer::isWhole(const TandemSet& set) const {
  return set.size() == 1 && set.begin()->first == 1 && set.begin()->second == last_;
}

// Needs an index from 1 to dataLen_; beyond that the unsigned subtraction wraps. With 10000 bytes
// and a step of 4096, index 8193 leaves 10000 - 8193 + 1 = 1808 bytes, while 1 and 4097 give a
// full step.
uint32_t DistFileBuffer::pieceLength(uint64_t index) const {
  const uint64_t left = dataLen_ - index + 1;
  return static_cast<uint32_t>(left < step_ ? left : step_);
}

// ---- opening ----------------------------------------------------------------

int DistFileBuffer::init(const std::wstring& fullName) {
  ACE_Guard<ACE_Thread_Mutex> task(taskLock_);
  {
    ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
    if (started_) return -1;
  }
  // Every path below is built from the uuid.
  if (!isSourceUuidShape(uuid_)) {
    ACE_ERROR((LM_ERROR, "[DistFileBuffer::init]refused uuid:%C\n", uuid_.c_str()));
    return -1;
  }
  if (dataLen_ == 0 || step_ == 0) {
    ACE_ERROR((LM_ERROR, "[DistFileBuffer::init]source %C has no data, len:%Q, step:%u\n", uuid_.c_str(),
               static_cast<ACE_UINT64>(dataLen_), step_));
    return -1;
  }
  // A stopped buffer may be opened again, and an open that failed may have left entries behind;
  // the open calls below append to these lists.
  files_.clear();
  offsets_.clear();
  lengths_.clear();
  tmpFolders_.clear();
  tmpFiles_.clear();
  const int result = isSeedRole() ? openSeed(fullName) : openDownload();
  if (result != 0) return result;
  bool postCreated = false;
  {
    ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
    started_ = true;
    // The created message goes out once in the buffer's life, even if it is stopped and opened
    // again. The choice is made under lock_ and the message posted after lock_ is let go.
    if (!isSeedRole() && !createdPosted_) postCreated = createdPosted_ = true;
  }
  if (postCreated) post(MSG_BUFFER_CREATED, nullptr);
  return 0;
}

// The first share whose link file exists and yields the members wins; a link file that fails just
// moves the search on. The lists are emptied on failure, so the caller's other way of finding the
// members does not start from half a result.
int DistFileBuffer::linkFileMembers(const std::wstring& dataDir, bool checkLength, std::vector<std::wstring>& names,
                                    std::vector<uint32_t>& offsets, std::vector<int64_t>& lengths) {
  DistController* dc = DistController::instance();
  std::vector<std::wstring> shares;
  dc->getAllShareDir(nullptr, 0, shares, nullptr);
  for (const std::wstring& share : shares) {
    const std::wstring link = DistController::getZvlinkFileName(share, uuid_);
    if (!fileExists(link)) continue;
    std::wstring saveTo;
    if (DistController::getLinkedMembers(uuid_.c_str(), link, dataDir, checkLength, saveTo, names, offsets,
                                         lengths) == 0)
      return 0;
  }
  names.clear();
  offsets.clear();
  lengths.clear();
  return -1;
}

// Fills files_, offsets_ and lengths_ for a package. A seed asks the link files first and has
// lengths checked, since its data should be there already; a download asks the stored member map
// first and accepts a link file without that check. The member lengths must add up to the source's
// length exactly, or piece positions would fall into the wrong files.
int DistFileBuffer::packageMembers(const std::wstring& dataDir, bool linkFirst) {
  DistController* dc = DistController::instance();
  std::vector<std::wstring> names;
  std::vector<uint32_t> offsets;
  std::vector<int64_t> lengths;
  const bool found = linkFirst
                         ? linkFileMembers(dataDir, true, names, offsets, lengths) == 0 ||
                               dc->readFromMulFileMap(uuid_.c_str(), dataDir.c_str(), names, offsets, lengths) == 0
                         : dc->readFromMulFileMap(uuid_.c_str(), dataDir.c_str(), names, offsets, lengths) == 0 ||
                               linkFileMembers(dataDir, false, names, offsets, lengths) == 0;
  if (!found) {
    ACE_ERROR((LM_ERROR, "[DistFileBuffer::packageMembers]no multi file info or zvlink of %C\n", uuid_.c_str()));
    return -1;
  }
  uint64_t sum = 0;
  for (size_t i = 0; i < names.size(); ++i) {
    // Tested before the cast to unsigned, which would turn a negative length into a huge one and
    // spoil the sum.
    if (lengths[i] < 0) {
      ACE_ERROR((LM_ERROR, "[DistFileBuffer::packageMembers]member %W of %C has no length\n", names[i].c_str(),
                 uuid_.c_str()));
      return -1;
    }
    files_.push_back(names[i]);
    offsets_.push_back(offsets[i]);
    lengths_.push_back(static_cast<uint64_t>(lengths[i]));
    sum += static_cast<uint64_t>(lengths[i]);
  }
  if (names.empty() || sum != dataLen_) {
    ACE_ERROR((LM_ERROR, "[DistFileBuffer::packageMembers]members of %C hold %Q bytes, source len:%Q\n", uuid_.c_str(),
               static_cast<ACE_UINT64>(sum), static_cast<ACE_UINT64>(dataLen_)));
    return -1;
  }
  return 0;
}

// Only appends the slice names and lengths; whether they cover the source is decided later by the
// sum in openSet.
void DistFileBuffer::useSlices(const std::wstring& dir) {
  std::vector<std::wstring> names;
  std::vector<uint32_t> offsets;
  std::vector<int64_t> lengths;
  DistController::getAllZVSliceName(uuid_, source_.forMediaPlay(), dataLen_, source_.getRawMetaLen(), dir, names,
                                    offsets, lengths);
  for (size_t i = 0; i < names.size(); ++i) {
    files_.push_back(names[i]);
    offsets_.push_back(offsets[i]);
    lengths_.push_back(static_cast<uint64_t>(lengths[i]));
  }
}

// Chooses the places for data and meta file, opens both and takes up an earlier run's pieces. Any
// failure before the last step returns -1 with started_ still false, so init can be called again.
int DistFileBuffer::openDownload() {
  DistController* dc = DistController::instance();
  std::vector<std::wstring> shares;
  std::wstring found;
  dc->getAllShareDir(uuid_.c_str(), dataLen_, shares, &found);
  // A share that getAllShareDir reports for this very source goes before the first of the list.
  const std::wstring share = !found.empty() ? found : (shares.empty() ? std::wstring() : shares[0]);
  if (share.empty()) {
    ACE_ERROR((LM_ERROR, "[DistFileBuffer::openDownload]no share dir for %C, len:%Q\n", uuid_.c_str(),
               static_cast<ACE_UINT64>(dataLen_)));
    return -1;
  }
  const bool mediaPlay = source_.forMediaPlay();
  std::wstring sliceDir;
  // On such a node the slices and the meta file live in different folders, so the meta file is
  // listed for removal by itself. In the other branch it lies inside the temporary folder and goes
  // with it.
  if (DistController::isCDSNode()) {
    sliceDir = share + L"auto_relay/" + zv::platform::fromUtf8(uuid_) + L"/";
    const std::wstring seedDir = SeedDirManager::instance()->getSeedDir(uuid_.c_str());
    if (!makeFolder(sliceDir) || seedDir.empty()) {
      ACE_ERROR((LM_ERROR, "[DistFileBuffer::openDownload]no slice dir:%W or seed dir of %C\n", sliceDir.c_str(),
                 uuid_.c_str()));
      return -1;
    }
    useSlices(sliceDir);
    metaPath_ = DistController::getMetFileName(seedDir, uuid_);
    tmpFolders_.push_back(sliceDir);
    tmpFiles_.push_back(metaPath_);
  } else {
    std::wstring dir;
    const int made = DistController::getTmpDir(uuid_, false, share, true, dir);
    if (made != 0) {
      ACE_ERROR((LM_ERROR, "[DistFileBuffer::openDownload]failed to make tmp dir of %C under %W\n", uuid_.c_str(),
                 share.c_str()));
      return -1;
    }
    if (source_.getBMulfile()) {
      if (packageMembers(dir, false) != 0) return -1;
    } else {
      // The name comes from a peer's description: one plain name, or nothing.
      const std::wstring name = source_.getFileName();
      if (!DistController::isPlainFileName(name)) {
        ACE_ERROR(
            (LM_ERROR, "[DistFileBuffer::openDownload]refused file name:%W of %C\n", name.c_str(), uuid_.c_str()));
        return -1;
      }
      files_.push_back(dir + name);
      offsets_.push_back(0);
      lengths_.push_back(dataLen_);
    }
    metaPath_ = DistController::getMetFileName(dir, uuid_);
    tmpFolders_.push_back(dir);
  }

  // A restarted download resumes from its ".zvmet" when its data is still there.
  bool dataThere = true;
  // Looked at before openSet(true), because opening for write may create the files and a later
  // look could not tell old data from new. Slices are judged by checkPisZVSlice below instead,
  // against the ranges the meta file names.
  if (sliceDir.empty())
    for (const std::wstring& f : files_) dataThere = dataThere && fileExists(f);
  if (openSet(true) != 0) return -1;
  const std::string metaName = zv::platform::toUtf8(metaPath_);
  do {
    // No O_TRUNC: the old content is what a resumed download reads. O_CLOEXEC keeps the descriptor
    // out of programs this process starts.
    metaFd_ = ::open(metaName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  } while (metaFd_ == ACE_INVALID_HANDLE && errno == EINTR);
  if (metaFd_ == ACE_INVALID_HANDLE) {
    ACE_ERROR((LM_ERROR, "[DistFileBuffer::openDownload]failed to open %W, errno:%d\n", metaPath_.c_str(), errno));
    file_.fini();
    return -1;
  }
  TandemSet loaded;
  struct stat st;
  // A meta file just created is empty and is skipped by the size test. If any of these tests fails
  // the download still opens, only without resumed pieces.
  if (dataThere && ::fstat(metaFd_, &st) == 0 && st.st_size > 0 && loadMetInfo(source_, 0, 0, metaFd_, loaded) == 0 &&
      (sliceDir.empty() || DistController::checkPisZVSlice(uuid_, mediaPlay, loaded, sliceDir))) {
    ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
    // Pieces named by the meta file were on disk when it was saved, so they count as held and as
    // written alike.
    held_ = loaded;
    written_ = loaded;
    // A run that ended complete before its finish: the next flush finishes it.
    savedComplete_ = isWhole(loaded);
  }
  return 0;
}

// Opens existing data for reading. Role 6 holds just the slices the seed reports; a folder is a
// package and anything else a single file, and both of these count as held from the first piece to
// the last. The tables are filled only after the files are open.
int DistFileBuffer::openSeed(const std::wstring& fullName) {
  DistController* dc = DistController::instance();
  const bool mediaPlay = source_.forMediaPlay();
  TandemSet held;
  if (role_ == 6) {
    std::wstring dir = fullName;
    NetworkUtil::standardizeDir(dir);
    DistSeed* seed = dc->getSeed();
    if (seed == nullptr || seed->getZvSlicePIS(uuid_, held) != 0 || held.empty() ||
        !DistController::checkPisZVSlice(uuid_, mediaPlay, held, dir)) {
      ACE_ERROR((LM_ERROR, "[DistFileBuffer::openSeed]no slices of %C in %W\n", uuid_.c_str(), dir.c_str()));
      return -1;
    }
    useSlices(dir);
    // Only the slices under held ranges must be there; the seed serves those.
    absentOk_.assign(files_.size(), true);
    uint64_t start = 1;
    for (size_t i = 0; i < files_.size(); ++i) {
      const uint64_t end = start + lengths_[i];  // one past the slice's last byte
      // A range ends with the start of its last piece, so r.second + step_ is one past its last
      // byte. With a step of 4096 and slices of 8192 bytes, the range 1-4097 ends before 8193: the
      // first slice (1 to 8192) must exist, and the second, starting at 8193, may be absent.
      for (const IndexTandem& r : held)
        if (r.first < end && r.second + step_ > start) absentOk_[i] = false;
      start = end;
    }
  } else if (NetworkUtil::isDir(fullName.c_str())) {
    std::wstring dir = fullName;
    NetworkUtil::standardizeDir(dir);
    if (packageMembers(dir, true) != 0) return -1;
    held.insert(IndexTandem(1, last_));
  } else {
    if (fileSize(fullName) != static_cast<int64_t>(dataLen_)) {
      ACE_ERROR((LM_ERROR, "[DistFileBuffer::openSeed]file:%W is not %Q bytes long\n", fullName.c_str(),
                 static_cast<ACE_UINT64>(dataLen_)));
      return -1;
    }
    files_.push_back(fullName);
    offsets_.push_back(0);
    lengths_.push_back(dataLen_);
    held.insert(IndexTandem(1, last_));
  }
  if (openSet(false) != 0) return -1;
  // Where its ".zvmet" goes should it become a relay.
  const std::wstring seedDir = SeedDirManager::instance()->getSeedDir(uuid_.c_str());
  if (!seedDir.empty()) metaPath_ = DistController::getMetFileName(seedDir, uuid_);
  ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
  held_ = held;
  written_ = held;
  return 0;
}

// Shared by all ways of opening and by changeToRelay. The lengths are summed again here because
// slices and single files do not pass through the check in packageMembers. absentOk_ is handed
// over only when openSeed filled it.
int DistFileBuffer::openSet(bool forWrite) {
  uint64_t sum = 0;
  for (uint64_t length : lengths_) sum += length;
  if (files_.empty() || sum != dataLen_) {
    ACE_ERROR((LM_ERROR, "[DistFileBuffer::openSet]files of %C hold %Q bytes, source len:%Q\n", uuid_.c_str(),
               static_cast<ACE_UINT64>(sum), static_cast<ACE_UINT64>(dataLen_)));
    return -1;
  }
  if (file_.init(files_, offsets_, lengths_, forWrite, step_, DistMultiFileParam(dataLen_, step_),
                 source_.forMediaPlay(), absentOk_.empty() ? nullptr : &absentOk_) != 0) {
    ACE_ERROR((LM_ERROR, "[DistFileBuffer::openSet]failed to open the files of %C for %C\n", uuid_.c_str(),
               forWrite ? "write" : "read"));
    return -1;
  }
  return 0;
}

int DistFileBuffer::loadMetInfo(const P2P::Network::Source& source, int, int, ACE_HANDLE meta, TandemSet& out) {
  if (meta == ACE_INVALID_HANDLE) return -1;
  return DistMetaFile::read(source, meta, out);
}

// ---- pieces -----------------------------------------------------------------

int DistFileBuffer::storePiece(uint64_t index, ACE_Message_Block* block, bool fromLink) {
  if (block == nullptr) return -1;
  const size_t length = block->length();
  {
    ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
    // The order of the tests matters: pieceLength is valid only for an index already known to lie
    // between 1 and last_. The pending test uses "greater than", so a total exactly at the bound
    // still lets a piece in.
    const char* why = nullptr;
    if (!started_ || stopping_ || isSeedRole())
      why = "not writable";
    else if (index == 0 || index > last_ || (index - 1) % step_ != 0)
      why = "not a piece start";
    else if (length != pieceLength(index))
      why = "wrong length";
    else if (holds(held_, index) || storing_.count(index) != 0)
      why = "held already";
    else if (pendingBytes_ > pendingBound_)
      why = kFlushBehind;
    // While the flush is behind, once: every piece of a fast link would be logged.
    if (why == kFlushBehind && behind_) return -1;
    // Set by the first refusal for a late flush, which is logged, and cleared by the next piece
    // with another outcome, so each new spell of refusals is logged once.
    behind_ = why == kFlushBehind;
    if (why != nullptr) {
      ACE_ERROR((LM_DEBUG, "[DistFileBuffer::storePiece]%C: piece %Q of %C, len:%d, from link:%d refused\n", why,
                 static_cast<ACE_UINT64>(index), uuid_.c_str(), static_cast<int>(length), fromLink ? 1 : 0));
      return -1;
    }
    // From here to the erase below, stop waits for this call and another storePiece of the same
    // index is refused.
    storing_.insert(index);
  }
  // A copy of our own: the link may reuse its block. The store may hand
  // evicted pieces to their owners (this one too) from this call, so no lock
  // of ours is held here.
  ACE_Message_Block* copy = new ACE_Message_Block(length);
  std::memcpy(copy->wr_ptr(), block->rd_ptr(), length);
  copy->wr_ptr(length);
  const int put = store_->put(this, bufferId_, index, copy, true);
  // Gives back this function's own reference, whether or not the put worked.
  copy->release();
  ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
  storing_.erase(index);
  if (put != 0) return -1;
  addTandemToSet(IndexTandem(index, index), held_, step_);
  // A ring of counters for getIndexRate. slotTime_ keeps the full slot number, so a cell left from
  // an earlier turn is recognised and restarted. If RATE_SLOTS were 10, slot 57 would use cell 7
  // and drop the count that slot 47 left there.
  const uint64_t slot = zv::platform::monotonicMs() / RATE_SLOT_MS;
  const uint32_t at = static_cast<uint32_t>(slot % RATE_SLOTS);
  if (slotTime_[at] != slot) {
    slotTime_[at] = slot;
    slotCount_[at] = 0;
  }
  ++slotCount_[at];
  return 0;
}

// Called by the store with a piece it evicts. The block is only parked in inFlight_, with its
// reference, and counted as pending; DEFERRED says that it is not on disk yet. The next
// writeInFlight writes it, and until then readPiece finds it here. An older block of the same
// index is released and replaced.
int DistFileBuffer::writePiece(uint64_t index, ACE_Message_Block* block) {
  ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
  std::map<uint64_t, ACE_Message_Block*>::iterator it = inFlight_.find(index);
  if (it != inFlight_.end()) {
    it->second->release();
    it->second = block;
  } else {
    inFlight_[index] = block;
  }
  setPendingLocked(index, block->length());
  return DEFERRED;
}

// Sets how many bytes index has waiting and passes only the difference on to pendingBytes_ and the
// store's total, so both stay in step. Counting 4096 twice adds 4096 once, as the second delta is
// 0; a later 0 takes 4096 off and erases the entry. A 0 for an index never counted, such as a
// piece fetched by takeDirty, changes nothing. lock_ must be held.
void DistFileBuffer::setPendingLocked(uint64_t index, uint64_t bytes) {
  std::map<uint64_t, uint64_t>::iterator it = pendingOf_.find(index);
  int64_t delta = static_cast<int64_t>(bytes);
  if (it != pendingOf_.end()) {
    delta -= static_cast<int64_t>(it->second);
    if (bytes == 0)
      pendingOf_.erase(it);
    else
      it->second = bytes;
  } else if (bytes != 0) {
    pendingOf_[index] = bytes;
  }
  if (delta == 0) return;
  pendingBytes_ = static_cast<uint64_t>(static_cast<int64_t>(pendingBytes_) + delta);
  store_->addPendingBytes(delta);
}

// The same test that makes storePiece refuse a piece, so a caller can tell a slow disk from other
// refusals.
bool DistFileBuffer::isFlushBehind() {
  ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
  return pendingBytes_ > pendingBound_;
}

uint64_t DistFileBuffer::getPendingFlushBytes() {
  ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
  return pendingBytes_;
}

void DistFileBuffer::setPendingFlushBound(uint64_t bytes) {
  ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
  pendingBound_ = bytes;
}

// Writes all waiting pieces and returns how many reached the files. The caller holds taskLock_, so
// two rounds never overlap. The work list is made under lock_, the writing is done without it, and
// each piece is then settled under lock_ again. failedErrno may be null; otherwise it receives the
// error of the last piece that failed.
int DistFileBuffer::writeInFlight(int* failedErrno) {
  std::vector<std::pair<uint64_t, ACE_Message_Block*> > todo;
  {
    ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
    // What is dirty in the store goes the same way; doing it under our lock
    // keeps every piece findable by readPiece while it moves.
    std::vector<std::pair<uint64_t, ACE_Message_Block*> > dirty;
    store_->takeDirty(bufferId_, dirty);
    // inFlight_ takes over the reference of each dirty block. If an entry for that index waits
    // already, that entry stays and the dirty block is released.
    for (auto& d : dirty) {
      if (inFlight_.count(d.first) == 0)
        inFlight_[d.first] = d.second;
      else
        d.second->release();
    }
    // A duplicate shares the data but holds its own reference, so writePiece may replace the map's
    // block during the write without freeing the bytes being written. The map yields the pieces in
    // ascending order, which the search for neighbours below needs.
    for (auto& p : inFlight_) todo.emplace_back(p.first, p.second->duplicate());
  }
  int written = 0;
  std::vector<char> run;
  for (size_t i = 0; i < todo.size();) {
    // Neighbouring pieces go out in one write: a syscall per 4 KiB piece
    // costs more than the copy.
    size_t j = i + 1;
    size_t bytes = todo[i].second->length();
    // A run goes on only after a full-length piece, so the bytes in memory match the positions in
    // the file. With a step of 4096, pieces 1, 4097 and 12289 give one write of 8192 bytes at 1
    // and a separate one at 12289.
    while (j < todo.size() && todo[j].first == todo[j - 1].first + step_ && todo[j - 1].second->length() == step_ &&
           bytes + todo[j].second->length() <= MAX_WRITE_RUN) {
      bytes += todo[j].second->length();
      ++j;
    }
    // Stays false for a run of one piece, which needs no copy and is written directly in the loop
    // below.
    bool runOk = false;
    if (j > i + 1) {
      run.resize(bytes);
      size_t at = 0;
      for (size_t k = i; k < j; ++k) {
        std::memcpy(run.data() + at, todo[k].second->rd_ptr(), todo[k].second->length());
        at += todo[k].second->length();
      }
      runOk = file_.writeData(todo[i].first, run.data(), static_cast<uint32_t>(bytes), dataLen_) ==
              static_cast<int>(bytes);
    }
    for (size_t k = i; k < j; ++k) {
      auto& t = todo[k];
      const uint32_t length = static_cast<uint32_t>(t.second->length());
      // A run that failed is written piece by piece: only what cannot be written is lost.
      errno = 0;
      const bool ok = runOk || file_.writeData(t.first, t.second->rd_ptr(), length, dataLen_) == static_cast<int>(length);
      // errno was zeroed before the write; a failure that leaves it at 0, such as a short write,
      // is reported as EIO, because 0 means "no failure" to reportWrites.
      if (!ok && failedErrno != nullptr) *failedErrno = errno != 0 ? errno : EIO;
      bool lost = false;
      {
        ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
        std::map<uint64_t, ACE_Message_Block*>::iterator it = inFlight_.find(t.first);
        // Only the block written leaves: a newer one stays for the next round.
        if (it != inFlight_.end() && it->second->data_block() == t.second->data_block()) {
          setPendingLocked(t.first, 0);
          it->second->release();
          inFlight_.erase(it);
        }
        if (ok) {
          // Only now may the meta file name the piece; metaDirty_ makes a later save pick it up.
          addTandemToSet(IndexTandem(t.first, t.first), written_, step_);
          metaDirty_ = true;
          ++written;
        } else {
          // A lost piece is no longer held, so getPendingPI lists it as missing and storePiece
          // accepts it again. The store's copy goes too, or it would still be there for a piece no
          // longer held.
          removeTandemFromSet(held_, IndexTandem(t.first, t.first), step_);
          store_->remove(bufferId_, t.first);
          lost = true;
        }
      }
      t.second->release();
      if (lost) {
        ACE_ERROR((LM_ERROR, "[DistFileBuffer::flush]failed to write piece %Q of %C\n",
                   static_cast<ACE_UINT64>(t.first), uuid_.c_str()));
        // Posted after lock_ is released. The range is on the heap because it travels with the
        // message; post frees it if it is not delivered.
        post(MSG_PIECE_LOST, new IndexTandem(t.first, t.first));
      }
    }
    i = j;
  }
  if (written > 0) store_->countPieceWritten(static_cast<uint64_t>(written));
  return written;
}

// Tells the task manager only when the state changes, from working to failing or back, not on
// every flush. A flush that neither fails nor writes anything leaves the state alone. For example,
// after a failed meta save, pieces that go in do not end the failure, but the next good save does.
// It runs under flush's taskLock_, which also covers the remembered code and text.
void DistFileBuffer::reportWrites(int failedErrno, bool metaFailed, bool wrotePieces, bool savedMeta) {
  bool failing = false;
  bool resumed = false;
  {
    ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
    if (failedErrno != 0) {
      if (!writeFailing_) failing = writeFailing_ = true;
      // Pieces that go in while the meta file cannot be saved are no
      // recovery: it takes a save that works.
      if (metaFailed) metaFailing_ = true;
    } else if (writeFailing_ && (savedMeta || (wrotePieces && !metaFailing_))) {
      writeFailing_ = metaFailing_ = false;
      resumed = true;
    }
  }
  if (!failing && !resumed) return;
  DistTaskManager* tasks = DistTaskManager::instance();
  if (failing) {
    const std::wstring text = L"cannot write the data: " + zv::platform::fromUtf8(std::strerror(failedErrno));
    ACE_ERROR((LM_ERROR, "[DistFileBuffer::flush]%C: %W\n", uuid_.c_str(), text.c_str()));
    if (tasks == nullptr) return;
    // Read only on the change to failing, so what is restored later is the task's state from
    // before the trouble and not the failure text itself.
    DistTaskInfo before;
    if (tasks->getTaskInfo(uuid_.c_str(), before, false) == 0) {
      codeBeforeFailure_ = before.code;
      textBeforeFailure_ = before.message;
    }
    tasks->setTaskProgress(uuid_.c_str(), CODE_WRITE_FAILED, text.c_str());
    return;
  }
  ACE_ERROR((LM_ERROR, "[DistFileBuffer::flush]%C: writing again\n", uuid_.c_str()));
  if (tasks != nullptr) {
    tasks->setTaskProgress(uuid_.c_str(), static_cast<uint32_t>(codeBeforeFailure_),
                           textBeforeFailure_.empty() ? nullptr : textBeforeFailure_.c_str());
  }
}

// Saves a snapshot of written_. metaLock_ is needed besides taskLock_ because getStoredPI comes
// here without the latter, and two saves must not mix in one file.
int DistFileBuffer::saveMeta() {
  ACE_Guard<ACE_Thread_Mutex> meta(metaLock_);
  TandemSet saving;
  {
    ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
    if (metaFd_ == ACE_INVALID_HANDLE) return -1;
    saving = written_;
    // Cleared before the write, not after: a piece written meanwhile sets it again and so gets its
    // own save. lastMetaSave_ also moves on when the save fails, so an ordinary flush waits
    // META_SAVE_MS before it tries again.
    metaDirty_ = false;
    lastMetaSave_ = zv::platform::monotonicMs();
  }
  const int rc = DistMetaFile::write(source_, metaFd_, 1, nullptr, &saving);
  const bool complete = isWhole(saving);
  ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
  if (rc != 0) {
    metaDirty_ = true;
    return -1;
  }
  // Describes the snapshot that was saved, which may already be older than written_.
  savedComplete_ = complete;
  return 0;
}

// Data first, then the meta file, so the meta file does not name pieces before their write has
// succeeded. Returns the number of pieces written, and 0 without doing anything for a seed or a
// buffer not started.
int DistFileBuffer::flush(bool atStop) {
  ACE_Guard<ACE_Thread_Mutex> task(taskLock_);
  bool writable;
  {
    ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
    writable = started_ && !isSeedRole();
  }
  if (!writable) return 0;
  int failedErrno = 0;
  const int written = writeInFlight(&failedErrno);
  bool save, complete;
  {
    ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
    complete = isWhole(written_);
    // Ordinary changes are saved at most every META_SAVE_MS; the end of the download and a stop do
    // not wait for that.
    save = metaDirty_ && (atStop || complete || zv::platform::monotonicMs() - lastMetaSave_ >= META_SAVE_MS);
  }
  bool saved = false;
  bool metaFailed = false;
  if (save) {
    errno = 0;
    saved = saveMeta() == 0;
    metaFailed = !saved;
    if (metaFailed && failedErrno == 0) failedErrno = errno != 0 ? errno : EIO;
  }
  reportWrites(failedErrno, metaFailed, written > 0, saved);
  bool postCompleted = false;
  {
    ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
    // Completion needs both all pieces written and a meta file that says so. A download resumed as
    // whole passes here with nothing to write or save. finished_ keeps the message to one until
    // clearDownload resets it.
    if (complete && savedComplete_ && !finished_) postCompleted = finished_ = true;
  }
  if (postCompleted) post(MSG_COMPLETED, nullptr);
  return written;
}

// Appends one held piece to block and returns its length, or -1. For a download the store is asked
// first, then inFlight_, and both under one hold of lock_, because writeInFlight moves pieces from
// one to the other under the same lock. A held piece in neither is read from the files, as are all
// pieces of a seed.
int DistFileBuffer::readPiece(uint64_t index, ACE_Message_Block& block) {
  uint32_t length;
  ACE_Message_Block* cached = nullptr;
  {
    ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
    if (!started_ || index == 0 || index > last_ || (index - 1) % step_ != 0 || !holds(held_, index)) return -1;
    length = pieceLength(index);
    if (!isSeedRole()) {
      cached = store_->get(bufferId_, index);
      if (cached == nullptr) {
        std::map<uint64_t, ACE_Message_Block*>::iterator it = inFlight_.find(index);
        if (it != inFlight_.end()) cached = it->second->duplicate();
      }
    }
  }
  if (cached == nullptr) {
    const int got = file_.readData(index, length, block);
    return got == static_cast<int>(length) ? got : -1;
  }
  const size_t n = cached->length();
  // The room needed is counted from the block's base, so what it already contains is kept: 100
  // bytes used before the write position and a piece of 4096 ask for a size of 4196. size()
  // returns 0 on success.
  if (block.space() < n && block.size(block.wr_ptr() - block.base() + n) != 0) {
    cached->release();
    return -1;
  }
  std::memcpy(block.wr_ptr(), cached->rd_ptr(), n);
  block.wr_ptr(n);
  cached->release();
  return static_cast<int>(n);
}

// ---- role and stop ------------------------------------------------------------

int DistFileBuffer::changeToRelay() {
  ACE_Guard<ACE_Thread_Mutex> task(taskLock_);
  {
    ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
    if (!isSeedRole()) return 0;
    if (keep_ || !started_) return -1;
  }
  file_.fini();
  if (metaPath_.empty() || openSet(true) != 0) {
    ACE_ERROR((LM_ERROR, "[DistFileBuffer::changeToRelay]failed to reopen %C for write\n", uuid_.c_str()));
    // Falls back to serving as a seed. If even reading fails the buffer has no open files, so
    // started_ is cleared and readPiece refuses everything.
    if (openSet(false) != 0) {
      ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
      started_ = false;
    }
    return -1;
  }
  const std::string metaName = zv::platform::toUtf8(metaPath_);
  ACE_HANDLE fd;
  do {
    fd = ::open(metaName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  } while (fd == ACE_INVALID_HANDLE && errno == EINTR);
  ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
  if (metaFd_ != ACE_INVALID_HANDLE) ::close(metaFd_);
  metaFd_ = fd;
  if (fd == ACE_INVALID_HANDLE)
    ACE_ERROR((LM_ERROR, "[DistFileBuffer::changeToRelay]failed to open %W, errno:%d\n", metaPath_.c_str(), errno));
  role_ = 4;
  // written_ already holds the seed's ranges from openSeed; marking it dirty makes a later flush
  // record them in the meta file.
  metaDirty_ = true;
  return 1;
}

// Refuses new pieces, writes what is left, closes the files and removes data as the data level
// says. started_ stays true until the end because flush does nothing without it. A buffer not
// started returns at once, and its data is left in place.
void DistFileBuffer::stop() {
  {
    ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
    if (!started_) return;
    stopping_ = true;
    // A storePiece inside the store's put ends before our pieces go: the
    // store must not name this buffer as an owner once stop has returned.
    while (!storing_.empty()) {
      // lock_ must be free during the wait, since storePiece needs it to take its index out of
      // storing_.
      guard.release();
      zv::platform::sleepMs(1);
      guard.acquire();
    }
  }
  // Comes before taskLock_ is taken here: flush takes that lock itself, and it is not recursive.
  flush(true);
  ACE_Guard<ACE_Thread_Mutex> task(taskLock_);
  // Pieces a put evicted while we dropped ours come to inFlight_ before
  // dropOwner returns: one more round writes them.
  store_->dropOwner(bufferId_);
  bool writable;
  {
    ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
    writable = !isSeedRole();
  }
  if (writable) {
    writeInFlight();
    bool dirty;
    {
      ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
      dirty = metaDirty_;
    }
    if (dirty) saveMeta();
  }
  file_.fini();
  {
    ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
    if (metaFd_ != ACE_INVALID_HANDLE) ::close(metaFd_);
    metaFd_ = ACE_INVALID_HANDLE;
    started_ = false;
    stopping_ = false;
  }
  removeData();
}

// Level 0 or below keeps everything, 1 removes the temporary folders and files, and 2 or more also
// those given to setDataLevel. The lists are copied under lock_ so that the deleting runs without
// it.
void DistFileBuffer::removeData() {
  int level;
  std::vector<std::wstring> folders, files;
  {
    ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
    level = dataLevel_;
    if (level >= 1) {
      folders = tmpFolders_;
      files = tmpFiles_;
    }
    if (level >= 2) {
      folders.insert(folders.end(), levelFolders_.begin(), levelFolders_.end());
      files.insert(files.end(), levelFiles_.begin(), levelFiles_.end());
    }
  }
  for (const std::wstring& folder : folders) NetworkUtil::unlinkDir(folder.c_str());
  for (const std::wstring& file : files) ::unlink(zv::platform::toUtf8(file).c_str());
}

// On success the receiver owns parameter. If there is no handler or posting fails it is still
// ours; only MSG_PIECE_LOST carries something to free.
void DistFileBuffer::post(unsigned int type, void* parameter) {
  if (stateHandler_ != 0 && P2P::System::MessageManager::instance()->postMessage(stateHandler_, type, parameter) >= 0)
    return;
  if (type == MSG_PIECE_LOST) delete static_cast<IndexTandem*>(parameter);
}

// ---- flags --------------------------------------------------------------------

bool DistFileBuffer::setKeepFlag(bool keep) {
  ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
  if (!keep)
    keep_ = false;
  else if (role_ == 2 || role_ == 4)
    keep_ = true;
  return keep_;
}

bool DistFileBuffer::getKeepFlag() {
  ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
  return keep_;
}

// Replaces the earlier lists completely, and a null pointer leaves that list empty. Nothing is
// deleted here; the level takes effect in removeData when stop runs.
void DistFileBuffer::setDataLevel(int level, const std::vector<std::wstring>* folders,
                                  const std::vector<std::wstring>* files) {
  ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
  dataLevel_ = level;
  levelFolders_.clear();
  levelFiles_.clear();
  if (folders != nullptr) levelFolders_ = *folders;
  if (files != nullptr) levelFiles_ = *files;
}

int DistFileBuffer::getDataLevel() {
  ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
  return dataLevel_;
}

bool DistFileBuffer::isStarted() {
  ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
  return started_;
}

// The whole source minus the held ranges. With pieces 1, 4097 and 8193 and only 4097 held, the
// result is 1-1 and 8193-8193. Pieces held but not yet on disk do not appear, as there is no need
// to fetch them again.
void DistFileBuffer::getPendingPI(TandemSet& out) {
  ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
  out.clear();
  if (last_ == 0) return;
  out.insert(IndexTandem(1, last_));
  for (const IndexTandem& range : held_) removeTandemFromSet(out, range, step_);
}

bool DistFileBuffer::isFinished() {
  ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
  return finished_;
}

bool DistFileBuffer::isMoving() {
  ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
  return moving_;
}

void DistFileBuffer::setMoving(bool moving) {
  ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
  moving_ = moving;
}

int DistFileBuffer::getRoleValue() {
  ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
  return role_;
}

// The flush has to come before the role changes, because flush writes nothing under a seed role,
// and before lock_ is taken, because it does file I/O and takes taskLock_ first.
void DistFileBuffer::setRoleValue(int roleValue) {
  // Seeds read only from disk: nothing may stay behind in the store.
  if (roleValue == 5 || roleValue == 6) flush(true);
  ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
  role_ = roleValue;
}

std::wstring DistFileBuffer::getDataFileName() {
  ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
  return files_.empty() ? std::wstring() : files_[0];
}

void DistFileBuffer::getDataFiles(std::vector<std::wstring>& out) {
  ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
  out = files_;
}

// Empty for a seed, for a node that keeps slices and before a download was opened; otherwise the
// temporary folder.
std::wstring DistFileBuffer::getDownloadDir() {
  ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
  if (isSeedRole() || DistController::isCDSNode() || tmpFolders_.empty()) return std::wstring();
  return tmpFolders_[0];
}

// Starts the download over with the same open files. taskLock_ is held throughout so that no flush
// writes old pieces into cleared files; it is released before the message that reports all pieces
// as lost.
int DistFileBuffer::clearDownload() {
  {
    ACE_Guard<ACE_Thread_Mutex> task(taskLock_);
    {
      ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
      if (!started_ || stopping_ || isSeedRole()) return -1;
    }
    // Nothing of the old content may come back from the store.
    store_->dropOwner(bufferId_);
    std::vector<std::wstring> files;
    std::vector<uint64_t> lengths;
    {
      ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
      // Comes after dropOwner, since pieces evicted during that call may still land in inFlight_.
      // The pending bytes are taken off the store's total in one sum instead of piece by piece.
      for (auto& p : inFlight_) p.second->release();
      inFlight_.clear();
      pendingOf_.clear();
      if (pendingBytes_ != 0) store_->addPendingBytes(-static_cast<int64_t>(pendingBytes_));
      pendingBytes_ = 0;
      held_.clear();
      written_.clear();
      savedComplete_ = false;
      metaDirty_ = true;
      files = files_;
      lengths = lengths_;
    }
    for (size_t i = 0; i < files.size(); ++i) {
      const std::string name = zv::platform::toUtf8(files[i]);
      // Cutting to 0 drops the old bytes, and extending again gives the file its full length
      // filled with zeros, so later writes at any position find the layout they expect.
      if (::truncate(name.c_str(), 0) != 0 || ::truncate(name.c_str(), static_cast<off_t>(lengths[i])) != 0)
        ACE_ERROR((LM_ERROR, "[DistFileBuffer::clearDownload]failed to clear %W, errno:%d\n", files[i].c_str(), errno));
    }
    // written_ is empty now, so a restart after this save does not resume the old pieces.
    saveMeta();
    // Last: whoever sees the flag cleared finds the data gone.
    ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
    finished_ = false;
  }
  post(MSG_PIECE_LOST, new IndexTandem(1, last_));
  return 0;
}

std::wstring DistFileBuffer::getMetFileName() {
  ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
  return metaPath_;
}

// ---- FloodSPBuffer ------------------------------------------------------------

uint32_t DistFileBuffer::getByteRate() { return source_.getBitRate() / 8; }

// Pieces per rate window, at least 1 unless the step is 0. For media play it is the source's
// nominal rate: 800000 bits per second are 100000 bytes, or 24 pieces of 4096. Otherwise the
// larger of that and the number stored recently counts, so a fast download is not held to the
// nominal rate.
uint32_t DistFileBuffer::getIndexRate() {
  if (step_ == 0) return 0;
  const uint32_t nominal = getByteRate() / step_;
  if (source_.forMediaPlay()) return nominal != 0 ? nominal : 1;
  // The last RATE_SLOTS slots before this one's end: the one filling now counts.
  const uint64_t slot = zv::platform::monotonicMs() / RATE_SLOT_MS;
  uint32_t stored = 0;
  {
    ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
    // Skips cells not touched during the last turn of the ring. If RATE_SLOTS were 10 and the
    // current slot 57, slots 48 to 57 would count and 47 would not.
    for (uint32_t i = 0; i < RATE_SLOTS; ++i)
      if (slotTime_[i] + RATE_SLOTS > slot && slotTime_[i] <= slot) stored += slotCount_[i];
  }
  const uint32_t rate = stored > nominal ? stored : nominal;
  return rate != 0 ? rate : 1;
}

// held_ is already sorted, so inserting at the end hint costs no search. The result includes
// pieces still waiting to be written.
void DistFileBuffer::getSavedPI(TandemSet& out, bool withoutEmpty) {
  ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
  out.clear();
  for (const IndexTandem& range : held_)
    if (!withoutEmpty || !isEmptyRange(range)) out.insert(out.end(), range);
}

// Counts ranges, not pieces. The pair 0-0 stands for all of them; otherwise each range that
// overlaps counts, shared ends included. With 1-8193 and 20481-20481 held, asking for 8193-20481
// gives 2.
uint32_t DistFileBuffer::getPICount(const IndexTandem& range) {
  ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
  if (range.first == 0 && range.second == 0) return static_cast<uint32_t>(held_.size());
  uint32_t count = 0;
  for (const IndexTandem& r : held_)
    if (r.first <= range.second && range.first <= r.second) ++count;
  return count;
}

uint64_t DistFileBuffer::getPieceCount() { return last_ == 0 ? 0 : (last_ - 1) / step_ + 1; }

uint64_t DistFileBuffer::getHeldBytes() {
  ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
  uint64_t bytes = 0;
  for (const IndexTandem& range : held_) {
    if (isEmptyRange(range) || range.first > dataLen_) continue;
    // range.second is where the last piece starts, so a step is added to reach its end, capped for
    // a short last piece. For 10000 bytes in steps of 4096, the range 1-8193 reaches min(12288,
    // 10000) and gives 10000 bytes.
    const uint64_t end = std::min<uint64_t>(range.second - 1 + step_, dataLen_);
    bytes += end - range.first + 1;
  }
  return bytes;
}

// The start of the highest held piece, whatever gaps lie before it; 0 means that nothing is held,
// as real indexes begin at 1.
uint64_t DistFileBuffer::getCurBufferIndex() {
  ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
  return held_.empty() ? 0 : held_.rbegin()->second;
}

bool DistFileBuffer::isFileReady() {
  ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
  return started_ && file_.isOpen();
}

// True only once a saved or loaded meta file names every piece; pieces merely held or written do
// not suffice. A seed answers false although it may hold everything.
bool DistFileBuffer::isComplete() {
  ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
  return !isSeedRole() && savedComplete_;
}

// out is filled even if the save fails; the return value tells only about the save. The ranges are
// the held ones, so they can include pieces that the meta file does not name yet.
int DistFileBuffer::getStoredPI(TandemSet& out, bool save) {
  int rc = 0;
  bool download;
  {
    ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
    download = started_ && (role_ == 2 || role_ == 4);
  }
  if (save && download) rc = saveMeta();
  getSavedPI(out);
  return rc;
}

}  // namespace Switch
}  // namespace P2P
