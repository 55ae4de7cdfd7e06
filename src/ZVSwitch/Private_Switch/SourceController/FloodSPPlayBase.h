#ifndef ZV_SWITCH_FLOODSPPLAYBASE_H
#define ZV_SWITCH_FLOODSPPLAYBASE_H

#include <ace/Thread_Mutex.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

class SourceStream;

namespace P2P {
namespace Switch {

class FloodSourcePoint;

// The play part of a source point: its SourceStream (statistics, the
// Source the other parts read, readiness) and whether it plays. The passive
// form here feeds no player. The source point owns the part; the part holds
// one reference on its stream. Any thread.
class FloodSPPlayBase {
 public:
  // stream: the part takes a reference of its own (null: none). sp is the
  // owner (not owned). playing is the part's active flag.
  FloodSPPlayBase(FloodSourcePoint* sp, SourceStream* stream, bool playing);
  virtual ~FloodSPPlayBase();

  // No reference added; lives as long as the part.
  SourceStream* getSourceStream() const { return stream_; }
  bool isPlaying() const { return playing_.load(); }
  // Ends playing; flag false also stops the source-point task and clears
  // the stream's statistics. Not from the source point's own task.
  virtual void stop(bool flag);
  // One step of the source point's task.
  virtual int tick() { return 0; }
  // While the stream has no metadata, keeps what a peer answered.
  void setMetaNames(const std::vector<std::string>& names, const std::vector<uint32_t>& counts, uint32_t rawLen);
  void getMetaNames(std::vector<std::string>& names, std::vector<uint32_t>& counts, uint32_t& rawLen);

 private:
  FloodSPPlayBase(const FloodSPPlayBase&) = delete;
  FloodSPPlayBase& operator=(const FloodSPPlayBase&) = delete;

  FloodSourcePoint* const sp_;
  SourceStream* const stream_;
  std::atomic<bool> playing_;
  ACE_Thread_Mutex lock_;
  std::vector<std::string> metaNames_;
  std::vector<uint32_t> metaCounts_;
  uint32_t metaRawLen_;
};

}  // namespace Switch
}  // namespace P2P

#endif
