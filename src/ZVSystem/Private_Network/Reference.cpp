#include "Private_Network/Reference.h"

namespace P2P {
namespace Network {

Reference::Reference() : m_count(1) {}

Reference::~Reference() {}

void Reference::addref() { ++m_count; }

unsigned short Reference::ref_count() { return m_count.load(); }

void Reference::release() {
  // The decrement answers its own result, so only one thread sees 0.
  if (--m_count == 0) delete this;
}

}  // namespace Network
}  // namespace P2P
