#ifndef ZV_SWITCH_DISTSTATEHANDLER_H
#define ZV_SWITCH_DISTSTATEHANDLER_H

#include <atomic>

#include "Private_Network/IndexTandem.h"
#include "Private_Switch/SourceController/FloodSPMessageHandler.h"

namespace P2P {
namespace Switch {

struct FileHashResult;

// Where a distributed file's download ends: the hash verdict of the
// finished data and the buffer's completion. Implemented by the source
// point's download side; called on a message-manager thread.
class DistFinishPath {
 public:
  virtual ~DistFinishPath() {}
  // Message 10; takes result over and deletes it.
  virtual void onHashResult(FileHashResult* result) = 0;
  // Message 11.
  virtual void onCompleted() = 0;
};

// The state handler of a distributed file's source point. It only
// forwards: the whole file's range when the buffer is created (message 4),
// a range that can be fetched again (message 5, a new IndexTandem), a local
// offer under the local node's uuid (message 6, a new TandemSet), the hash
// result (message 10, a new FileHashResult) and the completion (message 11)
// to the finish path. It deletes every parameter it is given, also when no
// part takes it. A message-manager thread.
class DistStateHandler : public FloodSPMessageHandler {
 public:
  static const unsigned int MSG_BUFFER_CREATED = 4;
  static const unsigned int MSG_FETCH_AGAIN = 5;
  static const unsigned int MSG_LOCAL_OFFER = 6;
  static const unsigned int MSG_HASH_RESULT = 10;
  static const unsigned int MSG_COMPLETED = 11;

  // Registered, no finish path.
  DistStateHandler();
  ~DistStateHandler() override;

  // Set before messages 10 and 11 come; not owned. Null drops them.
  void setFinishPath(DistFinishPath* finish) { finish_.store(finish, std::memory_order_release); }

  void onMessage(P2P::System::Message* msg) override;

  // The range of a file's pieces: [1, (pieces - 1) * step + 1], which for
  // a file of length bytes is [1, floor((length - 1) / step) * step + 1];
  // {0, 0} for a file without pieces.
  static P2P::Network::IndexTandem wholeRange(uint64_t pieces, uint32_t step);

 private:
  std::atomic<DistFinishPath*> finish_;
};

}  // namespace Switch
}  // namespace P2P

#endif
