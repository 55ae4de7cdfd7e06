#ifndef ZV_NETWORK_P2PLINKSMARTPT_H
#define ZV_NETWORK_P2PLINKSMARTPT_H

// Holds one reference to a link, which it takes over from the caller (no
// addref) and drops with release_ref when destroyed. Copying copies nothing:
// a copy holds null, so no reference is ever dropped twice.
// NOT thread safe: one holder is used by one thread at a time.

#include "Private_Network/P2PLink.h"

namespace P2P {
namespace Network {

class P2PLinkSmartPt {
 public:
  P2PLinkSmartPt() : m_link(nullptr) {}
  explicit P2PLinkSmartPt(P2PLink* link) : m_link(link) {}
  P2PLinkSmartPt(const P2PLinkSmartPt&) : m_link(nullptr) {}
  P2PLinkSmartPt& operator=(const P2PLinkSmartPt&) { return *this; }
  ~P2PLinkSmartPt();

  P2PLink* link() const { return m_link; }

 private:
  P2PLink* m_link;
};

}  // namespace Network
}  // namespace P2P

#endif
