#ifndef ZV_SWITCH_FLOODSPDATADOWNLOAD_H
#define ZV_SWITCH_FLOODSPDATADOWNLOAD_H

#include "Private_Switch/SourceController/FloodSPDataDownloadBase.h"

namespace P2P {
namespace Switch {

// The data-download part of a file source point. It requests nothing yet:
// "SD" and "MD" are taken and dropped. Any thread.
class FloodSPDataDownload : public FloodSPDataDownloadBase {
 public:
  int onDataLinkMessage(uint32_t link, char kind, NodeIterator first, NodeIterator last) override { return 0; }
  void onDataLinksRemoved(const std::vector<uint32_t>& links) override {}
  void onCmdLinkRemoved(uint32_t link) override {}
};

}  // namespace Switch
}  // namespace P2P

#endif
