#ifndef ZV_SWITCH_FLOODSPDATADOWNLOADBASE_H
#define ZV_SWITCH_FLOODSPDATADOWNLOADBASE_H

#include <cstdint>
#include <vector>

#include "Private_Switch/Ground/TandemSet.h"

namespace P2P {
namespace Network {
class XMLNode;
}  // namespace Network

namespace Switch {

// The data-download part of a source point, as the link relation reaches it.
// The source point owns its parts. Every operation may run on several
// threads at once; the part guards its own state and may call back into the
// link relation (the relation holds no lock while it calls in).
class FloodSPDataDownloadBase {
 public:
  typedef std::vector<P2P::Network::XMLNode*>::iterator NodeIterator;

  virtual ~FloodSPDataDownloadBase() {}

  // One "SD" (kind 'S') or "MD" (kind 'M') message of data link link:
  // [first, last) is its decoded node list, first its named node; the nodes
  // belong to the caller and live only during the call. The result is
  // handle_data's. A reactor thread of the link.
  virtual int onDataLinkMessage(uint32_t link, char kind, NodeIterator first, NodeIterator last) = 0;
  // Data links that left the link relation: the part adds them to its lost links.
  virtual void onDataLinksRemoved(const std::vector<uint32_t>& links) = 0;
  // A command link that left the link relation.
  virtual void onCmdLinkRemoved(uint32_t link) = 0;
  // Started and stopped by the source point: at its start and when its role
  // enters or leaves a seed role. The source point's task or its stopper.
  virtual int start() { return 0; }
  virtual int stop() { return 0; }
  // One step of the source point's task.
  virtual int tick() { return 0; }
  // The index the download starts from; a new play position is taken as
  // its next position.
  virtual void setStartIndex(uint64_t index) {}
  virtual void setNextPosition(uint64_t position) {}
  // Piece indexes the peer of cmdLink does not hold (CmdFailedIndex):
  // dataLink is the data link's id as this node knows it. A command thread.
  virtual void onFailedIndexes(uint32_t cmdLink, uint32_t dataLink, const std::vector<uint64_t>& indexes) {}
  // The position the part requests from and the ranges it requests now;
  // a part that requests nothing keeps these answers.
  virtual uint64_t getCurRequestPos() { return 0; }
  virtual void getCurRequestSet(TandemSet& out) { out.clear(); }
};

}  // namespace Switch
}  // namespace P2P

#endif
