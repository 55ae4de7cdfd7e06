#ifndef ZV_SWITCH_FLOODSOURCEPOINT_H
#define ZV_SWITCH_FLOODSOURCEPOINT_H

#include <atomic>
#include <string>

#include "Private_Network/Reference.h"

namespace P2P {
namespace Switch {

class FloodSPBuffer;
class FloodSPConnectionBase;
class FloodSPDataDownloadBase;
class FloodSPIndexDownload;
class FloodSPMessageHandler;
class FloodSPUploadBase;

// The per-source object of a transfer or stream, so far its uuid, its state
// and the parts the link relation reaches. Reference counted: created with
// one reference for its creator; FloodSPManager and every FloodSPSmartPt
// hold one each.
//
// The parts are set once, before the source point is registered with
// FloodSPManager, and not changed after; they are not owned here: whoever
// sets them keeps them alive as long as the source point. The state may be
// read and set from any thread.
class FloodSourcePoint : public P2P::Network::Reference {
 public:
  // The source point's states; data-link messages reach it only while running.
  static const int STATE_NEW = 0;
  static const int STATE_INITIALISING = 1;
  static const int STATE_FAILED = 2;
  static const int STATE_RUNNING = 3;
  static const int STATE_STOPPING = 4;
  static const int STATE_STOPPED = 5;

  // State STATE_NEW, no parts.
  explicit FloodSourcePoint(const std::string& uuid);

  const std::string& getUUID() const { return uuid_; }
  int getState() const { return state_.load(std::memory_order_acquire); }
  void setState(int state) { state_.store(state, std::memory_order_release); }

  // Null when the source point has no such part.
  FloodSPDataDownloadBase* getDataDownload() const { return dataDownload_; }
  FloodSPUploadBase* getUpload() const { return upload_; }
  FloodSPConnectionBase* getConnection() const { return connection_; }
  // Before registration only (see above); null leaves the part out.
  void setParts(FloodSPDataDownloadBase* dataDownload, FloodSPUploadBase* upload,
                FloodSPConnectionBase* connection);
  // The buffer, index-download and message-handler parts, under the same
  // rule; null leaves a part out.
  FloodSPBuffer* getBuffer() const { return buffer_; }
  FloodSPIndexDownload* getIndexDownload() const { return indexDownload_; }
  FloodSPMessageHandler* getMessageHandler() const { return handler_; }
  void setDistParts(FloodSPBuffer* buffer, FloodSPIndexDownload* indexDownload, FloodSPMessageHandler* handler);

 protected:
  ~FloodSourcePoint() override;

 private:
  const std::string uuid_;
  std::atomic<int> state_;
  FloodSPDataDownloadBase* dataDownload_;
  FloodSPUploadBase* upload_;
  FloodSPConnectionBase* connection_;
  FloodSPBuffer* buffer_;
  FloodSPIndexDownload* indexDownload_;
  FloodSPMessageHandler* handler_;
};

}  // namespace Switch
}  // namespace P2P

#endif
