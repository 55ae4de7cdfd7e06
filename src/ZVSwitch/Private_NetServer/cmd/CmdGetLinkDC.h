#ifndef ZV_NETSERVER_CMDGETLINKDC_H
#define ZV_NETSERVER_CMDGETLINKDC_H

// DC to its linked DCs: the DCs the sender knows; answered in the same field
// with the linked DCs offered, and their degrees (id 221).
//
// Threads and references as for every command: built and filled by one
// thread, then owned by the command manager until its answer or time-out.

#include <ace/INET_Addr.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Private_Network/Cmd/CmdCodedBase.h"
#include "Private_Network/Proto_Addr.h"

namespace P2P {
namespace NetServer {

class CmdGetLinkDC : public P2P::Network::CmdCodedBase {
 public:
  // Family 4, id 221, a request, the version of its rows.
  CmdGetLinkDC();
  ~CmdGetLinkDC() override;

  void setDCList(const std::vector<P2P::Network::Proto_Addr>& v);
  int getDCList(std::vector<P2P::Network::Proto_Addr>& out);
  void setDegrees(const std::vector<uint16_t>& v);
  int getDegrees(std::vector<uint16_t>& out);

  // Kept by the sender for its answer or time-out; never on the wire.
  // The number of DCs wanted.
  void setKeptDCsWanted(uint16_t v) { m_keptDCsWanted = v; }
  uint16_t keptDCsWanted() const { return m_keptDCsWanted; }
  // The source.
  void setKeptSourceUUID(const std::string& v) { m_keptSourceUUID = v; }
  std::string keptSourceUUID() const { return m_keptSourceUUID; }
  // The number of the get-link-DC batch the request belongs to
  // (DataBufferManager::resetLinkBatch), so that a late answer is not
  // counted into a later batch.
  void setKeptLinkBatch(uint32_t v) { m_keptLinkBatch = v; }
  uint32_t keptLinkBatch() const { return m_keptLinkBatch; }

  // Without the role this node answers the family's error for it; an
  // arrival as one-way is not answered. A command thread.
  int do_request(P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) override;

 private:
  uint16_t m_keptDCsWanted;
  std::string m_keptSourceUUID;
  uint32_t m_keptLinkBatch;
};

}  // namespace NetServer
}  // namespace P2P

#endif
