#ifndef ZV_NETSERVER_CMDSAVESOURCE_H
#define ZV_NETSERVER_CMDSAVESOURCE_H

// A source to be saved, sent to every RS: kind (16), source, maintainer (id
// 204).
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

class CmdSaveSource : public P2P::Network::CmdCodedBase {
 public:
  // Family 4, id 204, a request, the version of its rows.
  CmdSaveSource();
  ~CmdSaveSource() override;

  void setKind(uint8_t v);
  uint8_t getKind();
  void setSourceUUID(const char* v);
  std::string getSourceUUID();
  void setMtnBy(const char* v);
  std::string getMtnBy();
  // Field 60072 is read by no receiver; the constructor sets it to 0.
  void setReserved(uint64_t v);
  uint64_t getReserved();

  // Without the role this node answers the family's error for it; an
  // arrival as one-way is not answered. A command thread.
  int do_request(P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) override;
};

}  // namespace NetServer
}  // namespace P2P

#endif
