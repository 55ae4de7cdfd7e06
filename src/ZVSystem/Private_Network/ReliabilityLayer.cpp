#include "Private_Network/ReliabilityLayer.h"

#include <ace/Message_Block.h>

#include "Private_Network/TCPPackage.h"

namespace P2P {
namespace Network {

ReliabilityLayer::ReliabilityLayer()
    : headBlock(new ACE_Message_Block(TCPPackage::HEAD_LEN)),
      pendingHead(nullptr),
      pendingBody(nullptr),
      m_headRefused(false) {}

ReliabilityLayer::~ReliabilityLayer() {
  if (headBlock != nullptr) headBlock->release();
  delete pendingHead;
  if (pendingBody != nullptr) pendingBody->release();
}

}  // namespace Network
}  // namespace P2P
