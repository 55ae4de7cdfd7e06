#ifndef ZV_NETWORK_NODESRCINTERFACE_H
#define ZV_NETWORK_NODESRCINTERFACE_H

// The hook through which the network layer asks the switch layer about nodes
// and sources. The switch layer's controller implements it and registers it
// with the network controller, which forwards its calls here. Inside this
// library only getFirewallTestingNode is used (by the firewall probing).

#include <list>
#include <vector>

#include "Private_Network/NodeInformation.h"
#include "Private_Network/Proto_Addr.h"

namespace P2P {
namespace Network {

class Source;

class NodeSrcInterface {
 public:
  NodeSrcInterface();

  // Appends to nodes the nodes that can take part in a firewall test round for rsList.
  virtual void getFirewallTestingNode(std::vector<Proto_Addr>& rsList, std::list<NodeInformation>& nodes) = 0;
  virtual int addSource(Source* source) = 0;
  virtual void saveSource(Source& source) = 0;
  virtual void removeSource(const char* id) = 0;
  virtual int findSourceInformation(const char* id, bool flag, Source& out) = 0;
  virtual bool isSourceInLocal(const char* id) = 0;
  virtual ~NodeSrcInterface();
};

}  // namespace Network
}  // namespace P2P

#endif
