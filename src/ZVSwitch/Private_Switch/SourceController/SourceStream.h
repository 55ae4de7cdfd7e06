#ifndef ZV_SWITCH_SOURCESTREAM_H
#define ZV_SWITCH_SOURCESTREAM_H

#include <ace/Message_Block.h>
#include <ace/Recursive_Thread_Mutex.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "Private_Network/Reference.h"
#include "Private_Network/Source.h"
#include "Private_Switch/SourceController/MetaData.h"
#include "Private_Switch/SourceController/StreamDataMessageQueue.h"
#include "Private_System/ErrorCode.h"
#include "ZVSwitchExport.h"

// The per-source object that the connector hands to the media layer and the
// source point's play part keeps: the source descriptor, the metadata (stored
// compressed and cut into parts of at most 4096 bytes, the form in which they
// travel between peers), the stream-data queue and the figures the media
// layer shows. Created with one reference (new only), deleted by the release
// that drops the last one.
//
// Threads: metadata, meta flags and lengths are guarded by the stream lock
// (source point threads write, media threads read); the statistics are
// single values read and written by any thread without it.
class ZVSWITCH_EXPORT SourceStream : public P2P::Network::Reference {
 public:
  SourceStream();
  void addref() override;
  unsigned short ref_count() override;
  void release() override;
  // Clears the metadata, flushes, closes and deletes the queue.
  ~SourceStream() override;

  // Item sizes of the stored form.
  static const size_t META_PART_SIZE = 4096;
  static const size_t META_INFLATE_SIZE = 2097152;

  P2P::Network::Source getSource();
  void setSource(const P2P::Network::Source& source);
  // The descriptor is valid.
  bool isSrcReady();
  // The source is valid and, for a media source, its metadata are ready.
  bool isReady();
  // Owned by the stream; valid while the caller holds a reference.
  StreamDataMessageQueue* getStream() { return queue_; }
  uint64_t getBlkLenInQue() { return queue_->getBlkLenInQue(); }
  P2P::System::ErrorCode getErrorCode();
  void setErrorCode(const P2P::System::ErrorCode& code);

  // ---- metadata
  // Stores the items: names with "#" as given; others compressed with zlib
  // level 9 (into new blocks; the caller's stay as they are) and cut into
  // "NAME#n" parts of 4096 bytes when longer.
  void setMetaData(const std::vector<MetaData>& items);
  // Appends every item joined and uncompressed (new blocks; the stored items
  // are left as they are); nothing before the meta-ready flag.
  void getMetaData(std::vector<MetaData>& out);
  // The uncompressed item of name into block: 0; -1 before the meta-ready
  // flag, when nothing of that name is stored or it does not inflate.
  int getMetaData(const char* name, ACE_Message_Block& block);
  // Replaces the stored items with items as they are (compressed and cut).
  void setDivedMetaData(const std::vector<MetaData>& items);
  // Appends the stored items named in names (exclude false) or not named
  // there (exclude true); all of them for an empty list with exclude true.
  // Nothing before the meta-ready flag.
  void getDivedMetaData(const std::vector<std::string>& names, bool exclude, std::vector<MetaData>& out);
  // Appends the names of the stored items; nothing before the meta-ready flag.
  void getDivedMetaPrpName(std::vector<std::string>& out);
  // true: ready, and the raw meta length from "RAWMETA" unless known;
  // false: forgets the stored items and the raw meta length.
  void setMetaReady(bool ready);
  bool isMetaReady();
  void setRawMetaLen(uint32_t length);
  bool isRawMetaLenReady();
  uint32_t getRawMetaLen();
  // Cached: the descriptor's index length, else (media source) the length of "INDX1".
  uint32_t getIndexLen();
  // The file length less the raw meta length and the descriptor's meta size, never below 0.
  uint64_t getFileLenWithoutMeta();

  // ---- statistics
  void setGettingIndex(bool on) { gettingIndex_ = on; }
  bool isGettingIndex() { return gettingIndex_; }
  void setDownSpeed(uint32_t speed) { downSpeedSet_ = speed; }
  void setUploadSpeed(uint32_t speed) { upSpeedSet_ = speed; }
  uint32_t getUpLoadSpeed() { return upSpeedSet_; }
  uint32_t getDownSpeed0() { return downSpeedSet_; }
  void setStatDownSpeed(uint32_t speed) { statDownSpeed_ = speed; }
  uint32_t getStatDownSpeed() { return statDownSpeed_; }
  void setStatUpSpeed(uint32_t speed) { statUpSpeed_ = speed; }
  uint32_t getStatUpSpeed() { return statUpSpeed_; }
  void setDynamicPortal(bool on) { dynamicPortal_ = on; }
  int getQuality() { return 100; }
  void clearStat();

  // Command links of the source, plus one for a dynamic portal; 1 when that
  // is 0 but media are buffered.
  uint32_t getConnectNum();
  // Known peer nodes of the source that have no command link.
  uint32_t getBackupConnS();
  // Cached figures of the source point (sp, or the one of the uuid when
  // null), recomputed at most once a second.
  uint32_t getTryingConn(void* sp);
  uint32_t getDownSpeed();
  bool vodDownloadEnd();
  uint64_t getBufferTimes();

 private:
  // Callers hold lock_.
  // Joins stored_[start..] named base#1, base#2, ... into out (at most cap
  // bytes); the index after the run.
  size_t joinParts_i(size_t start, const std::string& base, std::string& out, size_t cap);
  // The stored bytes of name (exact or joined parts): false when none.
  bool storedBytes_i(const std::string& name, std::string& out);
  // Length of the inflated item name; 0 when absent or not inflatable.
  uint32_t inflatedLength_i(const std::string& name);
  void refreshStat(void* sp);

  StreamDataMessageQueue* queue_;
  P2P::Network::Source source_;
  std::vector<MetaData> stored_;
  bool metaReady_;
  bool rawMetaLenKnown_;
  uint32_t rawMetaLen_;
  uint32_t indexLen_;
  P2P::System::ErrorCode error_;
  ACE_Recursive_Thread_Mutex lock_;

  std::atomic<uint32_t> downSpeedSet_;
  std::atomic<uint32_t> upSpeedSet_;
  std::atomic<uint32_t> tryingConn_;
  std::atomic<uint64_t> bufferTime_;
  std::atomic<bool> dynamicPortal_;
  std::atomic<uint32_t> downSpeed_;
  std::atomic<uint32_t> statDownSpeed_;
  std::atomic<uint32_t> statUpSpeed_;
  std::atomic<bool> vodEnded_;
  std::atomic<bool> gettingIndex_;
  // Milliseconds of the system clock at the last recomputation; 0 for never.
  std::atomic<int64_t> statTimeMs_;
};

#endif
