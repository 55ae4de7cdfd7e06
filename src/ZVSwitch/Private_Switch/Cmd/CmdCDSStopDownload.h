#ifndef ZV_SWITCH_CMDCDSSTOPDOWNLOAD_H
#define ZV_SWITCH_CMDCDSSTOPDOWNLOAD_H

// Ends or completes a CDS's download of a source (id 145): the source and the
// operation (0, 1 or 2).
//
// Threads and references as for every command: built and filled by one
// thread, then owned by the command manager until its answer or time-out.

#include <cstdint>
#include <string>
#include <vector>

#include "Private_Network/Cmd/CmdCodedBase.h"
#include "Private_Switch/Cmd/SwitchCmdField.h"

namespace P2P {
namespace Switch {

class CmdCDSStopDownload : public P2P::Network::CmdCodedBase {
 public:
  typedef SwitchCmdField::RSVec RSVec;

  // Prefix 3, id 145, a request, the version of its rows.
  CmdCDSStopDownload();
  ~CmdCDSStopDownload() override;

  void setSourceUUID(const char* v);
  std::string getSourceUUID();
  void setOP(uint8_t v);
  uint8_t getOP();
  // The copy the setter kept.
  std::string keptSourceUUID() const { return m_sourceUUID; }
  // The copy the setter kept.
  uint8_t keptOP() const { return m_op; }
  void setCDSAddr(const P2P::Network::Proto_Addr& v);
  P2P::Network::Proto_Addr getCDSAddr() const { return m_cdsAddr; }


  // At a CDS, by the operation: 0 and 1 end the source's download task
  // (codes 0 and 3309); others complete it: a finished buffer ends the task
  // with 3309 at once, a downloading one parks the request with the seeding
  // side until its data has moved. On a node without the CDS bit every
  // operation is answered 20/3309 and nothing ends.
  int do_request(P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) override;
  // After operation 2's OK the multi-CDS upload counts the CDS as holding it.
  int do_response(P2P::Network::Command* answer, P2P::Network::TransportLayer* transport,
                  ACE_INET_Addr* addr) override;
 private:
  // Kept for the answer: source, operation and the CDS asked.
  std::string m_sourceUUID;
  uint8_t m_op;
  P2P::Network::Proto_Addr m_cdsAddr;
};

}  // namespace Switch
}  // namespace P2P

#endif
