#ifndef ZV_SWITCH_CMDMULTICDSDOWNLOAD_H
#define ZV_SWITCH_CMDMULTICDSDOWNLOAD_H

// Asks a CDS to take a package from the asking client (id 148). The request
// carries the package, the piece set offered with its step, the sender as
// dedicated sync node, the operation bits and the user type; the answer the
// held piece set, the speed in KiB/s, the role state and the CDS's uuid.
//
// Threads and references as for every command: built and filled by one
// thread, then owned by the command manager until its answer or time-out.

#include <cstdint>
#include <string>
#include <vector>

#include "Private_Network/Cmd/CmdCodedBase.h"
#include "Private_Switch/Cmd/SwitchCmdField.h"

class ACE_Message_Block;

namespace P2P {
namespace Switch {

class CmdMultiCDSDownload : public P2P::Network::CmdCodedBase {
 public:
  typedef SwitchCmdField::RSVec RSVec;

  // Prefix 3, id 148, a request, the version of its rows.
  CmdMultiCDSDownload();
  ~CmdMultiCDSDownload() override;

  void setSourceUUID(const char* v);
  std::string getSourceUUID();
  void setPISet(ACE_Message_Block* block);
  int getPISet(ACE_Message_Block& out);
  // Request field 60001; the getter answers -1 when the field is missing.
  void setDedicatedSyncCDS(const char* v);
  int getDedicatedSyncCDS(std::string& out);
  // Answer field 60001.
  void setResNodeUUID(const char* v);
  std::string getResNodeUUID();
  void setOP(uint8_t v);
  uint8_t getOP();
  void setUserType(uint8_t v);
  uint8_t getUserType();
  void setSpeedKB(uint32_t v);
  uint32_t getSpeedKB();
  void setRS(uint8_t v);
  uint8_t getRS();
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
