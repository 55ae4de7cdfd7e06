#ifndef ZV_SWITCH_FLOODSPUPLOADBASE_H
#define ZV_SWITCH_FLOODSPUPLOADBASE_H

#include <ace/Time_Value.h>

#include <cstdint>
#include <string>
#include <vector>

namespace P2P {
namespace Network {
class XMLNode;
}  // namespace Network

namespace Switch {

// The upload part of a source point, as the link relation reaches it. The
// source point owns its parts. Every operation may run on several threads at
// once; the part guards its own state and may call back into the link
// relation (the relation holds no lock while it calls in).
class FloodSPUploadBase {
 public:
  typedef std::vector<P2P::Network::XMLNode*>::iterator NodeIterator;

  virtual ~FloodSPUploadBase() {}

  // One "DR" (kind 'D'), "PP" (kind 'P') or "LI" (kind 'L') message of data
  // link link: [first, last) is its decoded node list, first its named node;
  // the nodes belong to the caller and live only during the call. The result
  // is handle_data's. A reactor thread of the link.
  virtual int onDataLinkMessage(uint32_t link, char kind, NodeIterator first, NodeIterator last) = 0;
  // A command link that left the link relation: the part forgets it.
  virtual void onCmdLinkRemoved(uint32_t link) = 0;
  // A peer's role state went from 6 to 4: the part marks itself. Called by
  // the link registry with no registry lock held.
  virtual void onPeerRoleChanged() = 0;
  // In role state 6 with the seed's data file present, the command link
  // gets no more pushed information.
  virtual void stopInfoPush(uint32_t link) {}
  // One "MD" per divided item of each name on link; answer marks an answer
  // to a request.
  virtual int pushMetaData(uint32_t link, const std::vector<std::string>& names, bool answer) { return -1; }
  // The wall-clock time of the part's last upload (its creation until one).
  virtual ACE_Time_Value getLastUploadTime() { return ACE_Time_Value::zero; }
  // One step of the source point's task; stop at the source point's stop.
  virtual int tick() { return 0; }
  virtual int stop() { return 0; }
};

}  // namespace Switch
}  // namespace P2P

#endif
