#ifndef ZV_NETSERVER_CMDSEEDEXIST_H
#define ZV_NETSERVER_CMDSEEDEXIST_H

// RDC to a seed index server: how many seeds of a source it knows (id 239).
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

class CmdSeedExist : public P2P::Network::CmdCodedBase {
 public:
  // Family 4, id 239, a request, the version of its rows.
  CmdSeedExist();
  ~CmdSeedExist() override;

  void setSourceUUID(const char* v);
  std::string getSourceUUID();
  void setSeedNum(uint16_t v);
  uint16_t getSeedNum();

  // Kept by the sender for its answer or time-out; never on the wire.
  // The source.
  void setKeptSourceUUID(const std::string& v) { m_keptSourceUUID = v; }
  std::string keptSourceUUID() const { return m_keptSourceUUID; }

  // Without the role this node answers the family's error for it; an
  // arrival as one-way is not answered. A command thread.
  int do_request(P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) override;

 private:
  std::string m_keptSourceUUID;
};

}  // namespace NetServer
}  // namespace P2P

#endif
