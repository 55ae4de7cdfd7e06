#ifndef ZV_SWITCH_CMDMULTICDSUPLOAD_H
#define ZV_SWITCH_CMDMULTICDSUPLOAD_H

// Asks a CDS whether it can upload a package to the asking client (id 149).
// The request carries the package, an operation byte and the sender's uuid;
// the answer the CDS's upload speed in KiB/s, its state code and its uuid.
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

class CmdMultiCDSUpload : public P2P::Network::CmdCodedBase {
 public:
  typedef SwitchCmdField::RSVec RSVec;

  // Prefix 3, id 149, a request, the version of its rows.
  CmdMultiCDSUpload();
  ~CmdMultiCDSUpload() override;

  void setSourceUUID(const char* v);
  std::string getSourceUUID();
  void setOP(uint8_t v);
  uint8_t getOP();
  void setNodeUUID(const char* v);
  std::string getNodeUUID();
  void setSpeedKB(uint32_t v);
  uint32_t getSpeedKB();
  void setStateCode(uint16_t v);
  uint16_t getStateCode();
  // The copy the setter kept.
  std::string keptSourceUUID() const { return m_sourceUUID; }
  // The CDS the request goes to (kept, not sent).
  void setLocalCDS(const P2P::Network::Proto_Addr& v) { m_localCDS = v; }
  P2P::Network::Proto_Addr getLocalCDS() const { return m_localCDS; }

 private:
  // Kept for the answer and the time-out: the package and the CDS asked.
  std::string m_sourceUUID;
  P2P::Network::Proto_Addr m_localCDS;
};

}  // namespace Switch
}  // namespace P2P

#endif
