#ifndef ZV_NETWORK_NODESMARTPT_H
#define ZV_NETWORK_NODESMARTPT_H

#include "Private_Network/NodeInformation.h"

namespace P2P {
namespace Network {

// Holds one reference on a NodeInformation (or nothing). Used by one thread
// at a time; the node itself may be shared across threads.
class NodeSmartPt {
 public:
  NodeSmartPt() : node_(nullptr) {}
  // Adds a reference to node (none for null).
  NodeSmartPt(NodeInformation* node);
  NodeSmartPt(const NodeSmartPt& other);
  // Adds a reference to the new node before releasing the old one, so
  // assigning a holder to itself keeps the node alive.
  NodeSmartPt& operator=(const NodeSmartPt& other);
  ~NodeSmartPt();

  // Holds node instead of the current one. addRef false hands over a
  // reference the caller already owns; true adds one.
  void setNode(NodeInformation* node, bool addRef);
  // The held node, or null; valid while this holder keeps it.
  NodeInformation* node() const { return node_; }

 private:
  NodeInformation* node_;
};

}  // namespace Network
}  // namespace P2P

#endif
