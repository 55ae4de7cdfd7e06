#ifndef ZV_SWITCH_DISTFILEBUFFER_H
#define ZV_SWITCH_DISTFILEBUFFER_H

#include <ace/Message_Block.h>
#include <ace/Recursive_Thread_Mutex.h>
#include <ace/Thread_Mutex.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Private_Network/Source.h"
#include "Private_Switch/DistControl/BufferLRUManager.h"
#include "Private_Switch/DistControl/DistMultiFile.h"
#include "Private_Switch/Ground/TandemSet.h"
#include "Private_Switch/SourceController/FloodSPBuffer.h"

namespace P2P {
namespace Switch {

// The buffer part of a file or package source point (buffer kind 0): where
// the pieces of one distributed file lie and which of them are held.
//
// Where the data lies: a download on a client writes one data file named by
// the source's file name (or the members of a package whose multi-file map
// or link file is known here) in the temporary folder "S P T PV/<uuid>/",
// with its ".zvmet" beside it; on a CDS node it writes the 10 MiB slices of
// "S/auto_relay/<uuid>/" with the ".zvmet" in the seed folder. A seed (role
// values 5 and 6) reads the data set named by its full name and uses no
// store; changeToRelay makes such a buffer writable again.
//
// Pieces: storePiece (a reactor thread) copies a piece into the process's
// piece store as dirty and never touches the disk; flush (the source
// point's task) writes what is dirty, or was evicted meanwhile, and saves
// the ".zvmet" of the pieces on disk. The held set is every piece taken; a
// piece whose write fails leaves it again and is reported to the state
// handler (message 5) so it can be fetched again.
//
// Threads: any for the queries and readPiece; storePiece on reactor threads;
// init, flush, changeToRelay and stop on the source point's task. One
// re-entrant mutex guards the sets and flags and is never held while the
// disk is read or written or the piece store may call an owner; the piece
// store's mutex may be taken under it, never the other way round.
class DistFileBuffer : public FloodSPBuffer, public BufferPieceOwner {
 public:
  // Messages to the state handler; the parameter of MSG_PIECE_LOST is a new
  // P2P::Network::IndexTandem that the handler deletes, the others carry none.
  static const unsigned int MSG_BUFFER_CREATED = 4;
  static const unsigned int MSG_PIECE_LOST = 5;
  static const unsigned int MSG_COMPLETED = 11;
  // Meta saves while pieces come in, at most every this many milliseconds.
  static const uint64_t META_SAVE_MS = 2000;
  // The stored-piece rate is counted in RATE_SLOTS slots of RATE_SLOT_MS.
  static const uint32_t RATE_SLOT_MS = 100;
  static const uint32_t RATE_SLOTS = 10;
  // Bytes of pieces the store let go that may wait for the flush; above it
  // storePiece refuses, so links cannot outrun the disk without bound.
  static const uint64_t MAX_PENDING_FLUSH = 16u << 20;
  // Bytes of neighbouring pieces the flush writes at once.
  static const size_t MAX_WRITE_RUN = 1u << 20;
  // The task code while the data cannot be written (a full disk, a write
  // error); the task's earlier code and text come back once a write works.
  static const int CODE_WRITE_FAILED = 3276;

  // source is copied. roleValue is the source point's role state (2 or 4
  // download, 5 or 6 seed); stateHandler a message-manager handle, 0 for none.
  DistFileBuffer(const P2P::Network::Source& source, int roleValue, unsigned int stateHandler);
  // Stops the buffer when it was started.
  ~DistFileBuffer() override;

  // Opens the data set for the role: fullName is the seed's file, package
  // folder or slice folder (ignored in download roles). 0; -1 (logged) when
  // the names, folders or files cannot be had. Once per buffer.
  int init(const std::wstring& fullName = std::wstring());
  // Writes what is left, saves the ".zvmet", forgets the buffer's pieces in
  // the store, closes the files and removes the data its data level names.
  void stop();

  // Takes the piece starting at index (block is the caller's; its readable
  // bytes are copied into the store). 0; -1 for a buffer not started or a
  // seed buffer, an index outside [1, last] or not a piece start, a piece
  // held already, a length other than the step (the last piece: its own),
  // or while the pieces waiting for the flush exceed the pending bound (the
  // caller asks for the piece again later).
  int storePiece(uint64_t index, ACE_Message_Block* block, bool fromLink);
  // Writes the dirty pieces, saves the ".zvmet" every META_SAVE_MS (always
  // with atStop), and once every piece is on disk and saved sets the
  // finished flag and posts MSG_COMPLETED, once. The pieces written.
  int flush(bool atStop = false);
  // Appends the held piece at index to block: from the store, else from the
  // data set. The bytes appended; -1 when not held or unreadable.
  int readPiece(uint64_t index, ACE_Message_Block& block);

  // BufferPieceOwner: an evicted dirty piece is kept for flush (DEFERRED);
  // the thread that evicted it may be a reactor thread.
  int writePiece(uint64_t index, ACE_Message_Block* block) override;

  // A seed buffer reopens its data set for writing and takes role value 4.
  // 1 changed; 0 not a seed buffer; -1 while the keep flag is set or when
  // the set cannot be reopened (the buffer then stays a seed).
  int changeToRelay();

  // Sets the keep flag only in role values 2 and 4; clearing always works.
  // The flag as it is afterwards.
  bool setKeepFlag(bool keep);
  bool getKeepFlag();
  // What stop removes: 0 nothing; 1 the temporary data of a download; 2
  // that and also the given folders (with their content) and files.
  void setDataLevel(int level, const std::vector<std::wstring>* folders, const std::vector<std::wstring>* files);
  int getDataLevel();

  // The held ranges of the meta file open on meta (read from its start).
  // 0; negative (logged, out untouched) for a file that does not fit source.
  static int loadMetInfo(const P2P::Network::Source& source, int unused1, int unused2, ACE_HANDLE meta, TandemSet& out);

  // The files are open.
  bool isStarted();
  // The piece ranges of [1, last] not held yet.
  void getPendingPI(TandemSet& out);
  bool isFinished();
  bool isMoving();
  void setMoving(bool moving);
  int getRoleValue();
  // The source point's role state changed. Leaving a download role for a
  // seed role writes what is still in the store first; the files are not
  // reopened (changeToRelay makes a seed writable again). The source
  // point's task.
  void setRoleValue(int roleValue);
  // The data file (first file of the set) and its ".zvmet"; empty before init.
  std::wstring getDataFileName();
  std::wstring getMetFileName();
  // Bytes of evicted pieces waiting for the flush; the bound storePiece
  // keeps them under (MAX_PENDING_FLUSH unless set, for tests).
  uint64_t getPendingFlushBytes();
  // storePiece refuses now because of the pending bound.
  bool isFlushBehind();
  void setPendingFlushBound(uint64_t bytes);
  // The last piece start, 0 for an empty file.
  uint64_t getLastIndex() const { return last_; }
  // Every file of the data set in order; empty before init.
  void getDataFiles(std::vector<std::wstring>& out);
  // A client download's folder ("S P T PV/<uuid>/"); empty otherwise.
  std::wstring getDownloadDir();
  // A finished download whose content failed its check starts afresh: the
  // held pieces and the ".zvmet" record are forgotten, the data files cut
  // to zeros, the finished flag cleared, and the whole range is posted as
  // fetchable again (MSG_PIECE_LOST). 0; -1 for a buffer that is not a
  // started download. The caller's thread (a message thread).
  int clearDownload();

  // FloodSPBuffer.
  uint32_t getStep() override { return step_; }
  uint32_t getByteRate() override;
  // A media source: its byte rate over the step. A file: the larger of that
  // and the pieces stored over the last second, so the look-ahead follows
  // what the links deliver; never 0 for a buffer with a step.
  uint32_t getIndexRate() override;
  uint64_t getPosition(int kind) override { return 0; }
  void setPlayPosition(uint64_t position) override {}
  int getBufferKind() override { return KIND_FILE; }
  uint32_t getBufferedMs() override { return 0; }
  void getSavedPI(TandemSet& out, bool withoutEmpty = false) override;
  uint32_t getPICount(const P2P::Network::IndexTandem& range) override;
  // The pieces of the file; the highest held piece start (0: none).
  uint64_t getPieceCount() override;
  // The last piece counts its own length, so a complete file gives its length.
  uint64_t getHeldBytes() override;
  uint64_t getCurBufferIndex() override;
  bool isFileReady() override;
  bool isComplete() override;
  int getStoredPI(TandemSet& out, bool save) override;

 private:
  DistFileBuffer(const DistFileBuffer&) = delete;
  DistFileBuffer& operator=(const DistFileBuffer&) = delete;

  bool isSeedRole() const { return role_ == 5 || role_ == 6; }
  // The set is exactly [1, last].
  bool isWhole(const TandemSet& set) const;
  // The expected length of the piece at index.
  uint32_t pieceLength(uint64_t index) const;
  // The data set of each role; fill files_, offsets_, lengths_ and the paths.
  int openDownload();
  int openSeed(const std::wstring& fullName);
  int openSet(bool forWrite);
  // The slice files of the source in dir become the data set's files.
  void useSlices(const std::wstring& dir);
  // The package members from the multi-file map and from a link file, in
  // that order or (linkFirst, for seeds: its lengths checked on disk) the other.
  int packageMembers(const std::wstring& dataDir, bool linkFirst);
  int linkFileMembers(const std::wstring& dataDir, bool checkLength, std::vector<std::wstring>& names,
                      std::vector<uint32_t>& offsets, std::vector<int64_t>& lengths);
  // Writes written_ into the ".zvmet". Takes metaLock_, then lock_ briefly.
  int saveMeta();
  // Records bytes (0: none) of index as waiting outside the store. Under lock_.
  void setPendingLocked(uint64_t index, uint64_t bytes);
  // Writes inFlight_ to disk. The pieces written; *failedErrno the error of
  // a piece that could not be written (0: none).
  int writeInFlight(int* failedErrno = nullptr);
  // After a flush round: the first failing round shows the failure on the
  // source's task, the first round that writes again without one takes it
  // back off. Never under lock_.
  void reportWrites(int failedErrno, bool metaFailed, bool wrotePieces, bool savedMeta);
  void post(unsigned int type, void* parameter);
  void removeData();

  P2P::Network::Source source_;
  const std::string uuid_;
  const uint32_t step_;
  const uint64_t dataLen_;
  const uint64_t last_;
  DistMultiFile file_;
  BufferLRUManager* store_;
  const uint32_t bufferId_;
  const unsigned int stateHandler_;

  ACE_Recursive_Thread_Mutex lock_;
  // Serialises flush, changeToRelay and stop.
  ACE_Thread_Mutex taskLock_;
  // Serialises the writes of the ".zvmet" (flush and getStoredPI).
  ACE_Thread_Mutex metaLock_;
  TandemSet held_;
  // Pieces on disk (what the ".zvmet" records).
  TandemSet written_;
  // Taken out of the store for writing: one reference each.
  std::map<uint64_t, ACE_Message_Block*> inFlight_;
  // Pieces between storePiece's check and the store.
  std::set<uint64_t> storing_;
  // Evicted blocks in inFlight_ (their bytes) and their sum: what waits
  // for the flush outside the store.
  std::map<uint64_t, uint64_t> pendingOf_;
  uint64_t pendingBytes_;
  uint64_t pendingBound_;
  // The last refusal was for the pending bound (logged once).
  bool behind_;
  // Pieces stored per slot: slotCount_[i] counts slot slotTime_[i].
  uint32_t slotCount_[RATE_SLOTS];
  uint64_t slotTime_[RATE_SLOTS];
  bool metaDirty_;
  uint64_t lastMetaSave_;
  bool savedComplete_;
  int role_;
  bool keep_;
  int dataLevel_;
  std::vector<std::wstring> levelFolders_;
  std::vector<std::wstring> levelFiles_;
  bool started_;
  // Set by stop: storePiece takes nothing more.
  bool stopping_;
  bool finished_;
  bool moving_;
  bool createdPosted_;
  // Writes fail now; the task's code and text from before the failure.
  bool writeFailing_;
  bool metaFailing_;
  int codeBeforeFailure_;
  std::wstring textBeforeFailure_;

  // The data set and where its pieces' record lives.
  std::vector<std::wstring> files_;
  std::vector<uint64_t> offsets_;
  std::vector<uint64_t> lengths_;
  // Per file of a CDS seed's slices: it may be missing (no held range in it).
  std::vector<bool> absentOk_;
  std::wstring metaPath_;
  ACE_HANDLE metaFd_;
  // The temporary data a data level of 1 removes (folders and files).
  std::vector<std::wstring> tmpFolders_;
  std::vector<std::wstring> tmpFiles_;
};

}  // namespace Switch
}  // namespace P2P

#endif
