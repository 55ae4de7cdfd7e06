#ifndef ZV_SWITCH_CMDGETNODEUUID_H
#define ZV_SWITCH_CMDGETNODEUUID_H

// Asks a node known by address for its uuid (id 153). The request carries the
// requester's outside address and node uuid, the answer the answering node's
// uuid; the sender keeps the address it asked.
//
// The five accessors below are virtual and follow the base's operations in
// this order; CmdRelayNodeUUID derives from this class and inherits them.
//
// Threads and references as for every command: built and filled by one
// thread, then owned by the command manager until its answer or time-out.

#include <ace/INET_Addr.h>
#include <ace/Recursive_Thread_Mutex.h>
#include <ace/Time_Value.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Private_Network/Cmd/CmdCodedBase.h"
#include "Private_Network/Proto_Addr.h"

namespace P2P {
namespace Switch {

class CmdGetNodeUUID : public P2P::Network::CmdCodedBase {
 public:
  // Prefix 3, id 153, a request, the version of its rows.
  CmdGetNodeUUID();
  ~CmdGetNodeUUID() override;

  // Field 60001.
  virtual void setNodeUUID(const char* uuid);
  virtual std::string getNodeUUID();
  // The address asked (kept, not sent).
  virtual void setDestAddr(const P2P::Network::Proto_Addr& addr);
  // Field 60008.
  virtual void setNodeAddr(const P2P::Network::Proto_Addr& addr);
  virtual P2P::Network::Proto_Addr getNodeAddr();

  P2P::Network::Proto_Addr getDestAddr() const { return m_destAddr; }

  // Answers the local node uuid. From version 2012 the requester's uuid is
  // cached for the address it declares, but only when that address's IP is
  // the one the request came from: any node could otherwise bind another
  // node's address to its own uuid. 1, -1 when the answer was not sent.
  int do_request(P2P::Network::TransportLayer* transport, ACE_INET_Addr* addr) override;
  // Caches the answered uuid for the destination: state 2, 0. Another
  // answer: state 3, -1, nothing cached.
  int do_response(P2P::Network::Command* answer, P2P::Network::TransportLayer* transport,
                  ACE_INET_Addr* addr) override;

 protected:
  // For subclasses of other ids, which set their own prefix, id and type.
  explicit CmdGetNodeUUID(uint16_t id);

 private:
  P2P::Network::Proto_Addr m_destAddr;
};

// The process-wide cache from a node's address to its uuid, asked by the
// multi-CDS transfers and the HTTP download handler. Any thread; one mutex
// guards the three maps and is never held while a question is sent.
class CdsPeerUuidManager {
 public:
  // How questions leave the node; tests put in their own.
  class Sender {
   public:
    virtual ~Sender() {}
    // The FixPoS command links of every source, source by source, until more
    // than one is found (appended to out).
    virtual void fixPoSLinks(std::vector<uint32_t>& out);
    // Sends cmd (the caller's reference passes) on the link: false when the
    // link is gone or refused it.
    virtual bool sendOnLink(uint32_t linkId, P2P::Network::Command* cmd);
    // Sends cmd (the caller's reference passes) to the node at addr, queued
    // over TCP when this node is behind a UDP firewall.
    virtual void sendTo(const P2P::Network::Proto_Addr& addr, P2P::Network::Command* cmd);
  };

  CdsPeerUuidManager();
  ~CdsPeerUuidManager();
  static CdsPeerUuidManager* instance();

  // The cached uuid of addr; otherwise the empty text, after asking the node
  // (not again within 7000 ms; through up to 2 FixPoS links once the first
  // unanswered question is more than 15000 ms old).
  std::string getPeerUUID(const P2P::Network::Proto_Addr& addr);
  // Stores uuid for addr and clears both question times of addr.
  void savePeerUUID(const P2P::Network::Proto_Addr& addr, const std::string& uuid);

  // Tests: replaces the sender (null: the real one). The manager does not own it.
  void setSenderForTesting(Sender* sender);
  // Tests: forgets every entry.
  void clearForTesting();

 private:
  CdsPeerUuidManager(const CdsPeerUuidManager&) = delete;
  CdsPeerUuidManager& operator=(const CdsPeerUuidManager&) = delete;

  ACE_Recursive_Thread_Mutex m_lock;
  std::map<P2P::Network::Proto_Addr, std::string> m_uuids;
  std::map<P2P::Network::Proto_Addr, ACE_Time_Value> m_lastAsked;
  std::map<P2P::Network::Proto_Addr, ACE_Time_Value> m_firstAsked;
  Sender m_realSender;
  Sender* m_sender;
};

}  // namespace Switch
}  // namespace P2P

#endif
