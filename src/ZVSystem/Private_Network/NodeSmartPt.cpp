#include "Private_Network/NodeSmartPt.h"

namespace P2P {
namespace Network {

NodeSmartPt::NodeSmartPt(NodeInformation* node) : node_(node) {
  if (node_ != nullptr) node_->addref();
}

NodeSmartPt::NodeSmartPt(const NodeSmartPt& other) : node_(other.node_) {
  if (node_ != nullptr) node_->addref();
}

NodeSmartPt& NodeSmartPt::operator=(const NodeSmartPt& other) {
  setNode(other.node_, true);
  return *this;
}

NodeSmartPt::~NodeSmartPt() {
  if (node_ != nullptr) node_->release_ref();
}

void NodeSmartPt::setNode(NodeInformation* node, bool addRef) {
  // The new reference first: node may be the one held now, on its last reference.
  if (addRef && node != nullptr) node->addref();
  NodeInformation* old = node_;
  node_ = node;
  if (old != nullptr) old->release_ref();
}

}  // namespace Network
}  // namespace P2P
