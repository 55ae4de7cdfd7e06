#ifndef ZV_SWITCH_SOURCEPOINTSEAM_H
#define ZV_SWITCH_SOURCEPOINTSEAM_H

#include <cstdint>
#include <string>
#include <vector>

namespace P2P {
namespace Switch {

class FloodSourcePoint;

// What the stream statistics read of a source point's parts.
struct SourcePointFigures {
  uint32_t tryingConn = 0;   // connections being tried (connection part)
  bool hasBuffer = false;    // the figures below come from a buffer part
  int bufferKind = 0;        // 0 file, 1 live, 2 and 3 on demand
  int fillState = 0;         // of the on-demand buffers; 2 means filled
  uint32_t byteRate = 0;     // the source's bytes per second
  bool downloadEnded = false;
  uint32_t bufferedMs = 0;
};

// The one place where the stream objects and the data-flow accounting read
// the source points and the node and link registries. The link and node
// counts and the link list come from the registries, uuid and step from the
// source point and its buffer; the figures answer "no source point" until
// the statistics read the parts.
// Tests put their own answers in with setHooks. Any thread; the hooks must be
// thread safe.
class SourcePointSeam {
 public:
  struct Hooks {
    std::string (*uuidOf)(FloodSourcePoint* sp) = nullptr;
    uint32_t (*stepOf)(FloodSourcePoint* sp) = nullptr;
    // sp may be null: then the source point of uuid. False when there is none.
    bool (*figures)(const std::string& uuid, void* sp, SourcePointFigures& out) = nullptr;
    // ConnLinkManager::getCmdLinkSize and NodeManager::getNodeSize.
    uint32_t (*cmdLinkSize)(const std::string& uuid, bool includeKicked) = nullptr;
    uint32_t (*nodeSize)(const std::string& uuid) = nullptr;
    // ConnLinkManager::getAllCmdLink: appends the command link ids of uuid.
    void (*allCmdLink)(const std::string& uuid, bool includeKicked, std::vector<uint32_t>& out) = nullptr;
  };

  static std::string uuidOf(FloodSourcePoint* sp);
  static uint32_t stepOf(FloodSourcePoint* sp);
  static bool figures(const std::string& uuid, void* sp, SourcePointFigures& out);
  static uint32_t cmdLinkSize(const std::string& uuid, bool includeKicked);
  static uint32_t nodeSize(const std::string& uuid);
  static void allCmdLink(const std::string& uuid, bool includeKicked, std::vector<uint32_t>& out);

  // Test seam: replaces the answers; a null member keeps the default.
  // Call while nothing else reads the seam.
  static void setHooks(const Hooks& hooks);
};

}  // namespace Switch
}  // namespace P2P

#endif
