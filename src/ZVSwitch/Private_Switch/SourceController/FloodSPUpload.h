#ifndef ZV_SWITCH_FLOODSPUPLOAD_H
#define ZV_SWITCH_FLOODSPUPLOAD_H

#include "Private_Switch/SourceController/FloodSPUploadBase.h"
#include "platform/Clock.h"

namespace P2P {
namespace Switch {

// The upload part of a file source point. It serves nothing yet, so its
// last upload stays its creation time. Any thread.
class FloodSPUpload : public FloodSPUploadBase {
 public:
  FloodSPUpload() : created_(zv::platform::wallClock()) {}
  int onDataLinkMessage(uint32_t link, char kind, NodeIterator first, NodeIterator last) override { return 0; }
  void onCmdLinkRemoved(uint32_t link) override {}
  void onPeerRoleChanged() override {}
  ACE_Time_Value getLastUploadTime() override { return created_; }

 private:
  const ACE_Time_Value created_;
};

}  // namespace Switch
}  // namespace P2P

#endif
