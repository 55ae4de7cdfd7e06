#ifndef ZV_SWITCH_CMDMULTICDSRELAY_H
#define ZV_SWITCH_CMDMULTICDSRELAY_H

// Asks a CDS to take its place in a relay chain (id 150): fetch a package from
// its upstream nodes and serve its downstream nodes. The request carries the
// package, the upstream node uuids and their UDP socket addresses, the
// last-hop flag, a piece set with its step, the downstream node uuids (the
// next CDS, then the client at the end of the chain) and a flag byte; the
// answer the upload speed in KiB/s, the complete flag, the held piece set and
// the CDS's uuid.
//
// The 22 operations below are virtual and follow the base's operations in
// this order; CmdMultiCDSRelayEx derives from this class and appends its own.
// The request setters also keep a copy, so that a timed-out request can be
// sent again through another CDS.
//
// Threads and references as for every command: built and filled by one
// thread, then owned by the command manager until its answer or time-out.

#include <ace/INET_Addr.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Private_Network/Cmd/CmdCodedBase.h"
#include "Private_Network/Proto_Addr.h"
#include "Private_Switch/Cmd/SwitchCmdField.h"

class ACE_Message_Block;

namespace P2P {
namespace Switch {

class CmdMultiCDSRelay : public P2P::Network::CmdCodedBase {
 public:
  typedef SwitchCmdField::RSVec RSVec;

  // What the request setters kept.
  struct Kept {
    std::string sourceUUID;
    uint8_t op = 0;
    std::string piSet;
    std::vector<std::string> upstreamNodes;
    std::vector<ACE_INET_Addr> upstreamAddrs;
    uint8_t flagByte = 0;
    std::vector<std::string> downstreamNodes;
  };

  // Prefix 3, id 150, a request, the version of its rows.
  CmdMultiCDSRelay();
  ~CmdMultiCDSRelay() override;

  // Field 60000.
  virtual void setSourceUUID(const char* v);
  virtual std::string getSourceUUID();
  // Request field 60040: the last-hop flag.
  virtual void setOP(uint8_t v);
  virtual uint8_t getOP();
  // Field 60087: a piece-index set block with its step.
  virtual void setPISet(ACE_Message_Block* block);
  virtual int getPISet(ACE_Message_Block& out);
  // Field 10021, in a 1024-byte block.
  virtual void setUpstreamNodes(const std::vector<std::string>& v);
  virtual int getUpstreamNodes(std::vector<std::string>& out);
  // Field 60046, in the order of 10021.
  virtual void setUpstreamAddrs(const std::vector<ACE_INET_Addr>& v);
  virtual int getUpstreamAddrs(std::vector<ACE_INET_Addr>& out);
  // Field 10019.
  virtual void setFlagByte(uint8_t v);
  virtual uint8_t getFlagByte();
  // Field 10018.
  virtual void setSpeedKB(uint32_t v);
  virtual uint32_t getSpeedKB();
  // Answer field 60040: the complete flag.
  virtual void setResOP(uint8_t v);
  virtual uint8_t getResOP();
  // Field 10022, in a 1024-byte block.
  virtual void setDownstreamNodes(const std::vector<std::string>& v);
  virtual int getDownstreamNodes(std::vector<std::string>& out);
  // Answer field 60001.
  virtual std::string getResNodeUUID();
  virtual void setResNodeUUID(const char* v);
  // The CDS the request goes to (kept, not sent).
  virtual void setLocalCDS(const P2P::Network::Proto_Addr& v);
  // A new, empty command of this object's own class; the caller owns its one
  // reference.
  virtual CmdMultiCDSRelay* createInstance();

  const Kept& kept() const { return m_kept; }
  P2P::Network::Proto_Addr getLocalCDS() const { return m_localCDS; }

 protected:
  // For subclasses of other ids, which set their own prefix, id and type.
  explicit CmdMultiCDSRelay(uint16_t id);

 private:
  Kept m_kept;
  P2P::Network::Proto_Addr m_localCDS;
};

}  // namespace Switch
}  // namespace P2P

#endif
