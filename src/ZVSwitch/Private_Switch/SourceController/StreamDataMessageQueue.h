#ifndef ZV_SWITCH_STREAMDATAMESSAGEQUEUE_H
#define ZV_SWITCH_STREAMDATAMESSAGEQUEUE_H

#include <ace/Null_Condition.h>
#include <ace/Null_Mutex.h>
#include <ace/Message_Queue_T.h>
#include <ace/Synch_Traits.h>
#include <ace/Thread_Mutex.h>
#include <ace/Time_Value.h>

#include <cstdint>
#include <deque>

#include "Private_Switch/SourceController/StreamData.h"
#include "ZVSwitchExport.h"

namespace P2P {
namespace SecurityAPI {
class SessionKey;
}
}  // namespace P2P

// The queue between a source point's buffer (writer, its worker threads) and
// the media layer's dispatcher (reader). Every operation of this class takes
// the queue's own mutex; the ACE queue underneath does no locking and never
// waits, so a full queue refuses at once and an empty one answers at once.
//
// Direct mode (until the first reassembling enqueue): each queued block wraps
// the StreamData object itself. Reassembly mode: pieces of one fixed size come
// in, complete media packets go out, rebuilt from the divide positions.
//
// Enqueue results: 0 or more on success; -1 when the queue is full (last
// error {10, errno}: offer the piece again later); -2 when the piece does not
// decrypt to a unit with a matching CRC-32 (last error {10, EBADMSG}): the piece
// is bad, nothing was queued and the caller keeps the StreamData.
class ZVSWITCH_EXPORT StreamDataMessageQueue : public ACE_Message_Queue<ACE_NULL_SYNCH> {
 public:
  typedef ACE_Message_Queue<ACE_NULL_SYNCH> Base;

  // Water marks in bytes: a direct block counts StreamData::size(), a packet its length.
  explicit StreamDataMessageQueue(size_t hwm = 16384, size_t lwm = 16384, ACE_Notification_Strategy* ns = nullptr);
  // Deletes whatever is still queued or pending.
  virtual ~StreamDataMessageQueue();

  // Removes everything (pending pieces, ready packets, queued blocks, deleting
  // their StreamData) and clears the play-start time; the number of blocks
  // taken off the ACE queue.
  int flush_i() override;

  // Direct enqueue. On success the queue owns data (decrypted with key when
  // key is not null); on any refusal data stays the caller's, as given.
  // -1 with {10, EINVAL} on a queue in reassembly mode.
  virtual int enqueue_tail(StreamData* data, ACE_Time_Value* timeout, P2P::SecurityAPI::SessionKey* key);
  // Reassembling enqueue of one piece of pieceSize bytes (the first call
  // fixes the size). On success (0) the queue owns data; on -1 or -2 it stays
  // the caller's. -1 with {10, EINVAL} for a piece size of 0 on a queue that
  // has none, or a queue that already holds direct blocks.
  virtual int enqueue_tail(StreamData* data, uint32_t pieceSize, ACE_Time_Value* timeout,
                           P2P::SecurityAPI::SessionKey* key);
  // Takes the tail (head) block: -1 with last error {10, errno} when empty.
  // The caller owns *data and deletes it.
  virtual int dequeue_tail(StreamData*& data, ACE_Time_Value* timeout);
  virtual int dequeue_head(StreamData*& data, ACE_Time_Value* timeout);

  // Direct mode with blocks queued: the head's position and 1; otherwise -1.
  int getfirstdataindex(uint64_t& index);
  // Stream bytes held: queued, pending and ready.
  uint64_t getBlkLenInQue();
  // Starts the play-start time now.
  void playUnnormal();

  ACE_Time_Value getPlayStartTime();
  ACE_Time_Value getLastTakeTime();
  uint32_t getPieceSize();

 private:
  // Decrypts data's block in place and drops the 4 CRC bytes after checking
  // them against the plaintext: 0; -1 for a plaintext of 4 bytes or fewer or
  // a CRC mismatch; the cipher's negative result. data is unchanged on failure.
  int decryStreamData(StreamData* data, P2P::SecurityAPI::SessionKey* key);

  // Caller holds lock_.
  int take_i(StreamData*& data, ACE_Time_Value* timeout, bool head);
  void reassemble_i();
  void emit_i(ACE_Message_Block* packet);
  void dropFront_i(size_t count);
  void moveReady_i(ACE_Time_Value* timeout);
  void subtract_i(uint64_t bytes);

  ACE_Thread_Mutex lock_;
  uint64_t queuedBytes_;
  std::deque<StreamData*> pending_;
  std::deque<ACE_Message_Block*> ready_;
  uint32_t pieceSize_;
  ACE_Time_Value playStart_;
  ACE_Time_Value lastTake_;

  StreamDataMessageQueue(const StreamDataMessageQueue&) = delete;
  StreamDataMessageQueue& operator=(const StreamDataMessageQueue&) = delete;
};

#endif
