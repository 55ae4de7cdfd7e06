#ifndef ZV_NETWORK_NODEINFORMATION_H
#define ZV_NETWORK_NODEINFORMATION_H

#include <ace/Atomic_Op.h>
#include <ace/INET_Addr.h>
#include <ace/Log_Priority.h>
#include <ace/Recursive_Thread_Mutex.h>
#include <ace/Thread_Mutex.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Private_Network/Proto_Addr.h"
#include "Private_Network/RemoteDetail.h"
#include "Private_System/P2P_Singleton.h"

namespace P2P {
namespace Network {

// The description of one node: id, role bits, core version, local address,
// and per RS list the outside address those servers see with their firewall,
// NAT, maintainer and region findings. instance() is the local node; other
// objects describe peers, are reference counted (1 after construction) and
// are mostly held through NodeSmartPt. Final: release_ref deletes it
// through this type, which has no virtual destructor.
//
// Threads: the per-RS-list operations take the object's re-entrant lock and
// may be called from any thread. The id, role bits, core version, local
// address and bind flags are set at start-up and read without the lock.
class NodeInformation final {
 public:
  // Role bits of getType.
  static constexpr unsigned char TYPE_RS = 0x01;
  static constexpr unsigned char TYPE_PORTAL = 0x04;
  static constexpr unsigned char TYPE_RDC = 0x10;
  static constexpr unsigned char TYPE_SIS = 0x40;
  static constexpr unsigned char TYPE_CDS = 0x80;

  // Count 1, no id, no roles, the core's own version, zero local address.
  NodeInformation();
  // Copies the description, the outside addresses and the details (read
  // under other's lock); not the single-server index. The copy has a count
  // of 1 and both bind flags false.
  NodeInformation(const NodeInformation& other);
  // The same copy, taken under other's lock and then written under this
  // object's lock (never both at once). The count and the bind flags stay.
  // Only for descriptions nobody else holds.
  NodeInformation& operator=(const NodeInformation& other);
  ~NodeInformation();

  // The local node, created on first use; null only when it cannot be made.
  static NodeInformation* instance();

  virtual void addref();
  // Drops one reference; the one that reaches 0 deletes the object (which
  // must then have come from new). Answers the new count.
  virtual unsigned short release_ref();

  // Description (no lock).
  std::string getUUID() const { return uuid_; }
  const char* getUUID_cstr() const { return uuid_.c_str(); }
  void setUUID(const std::string& uuid) { uuid_ = uuid; }
  // Null sets the empty id.
  void setUUID(const char* uuid) { uuid_ = uuid != nullptr ? uuid : ""; }

  unsigned char getType() const { return type_; }
  void setType(unsigned char type) { type_ = type; }
  void addTypeMask(unsigned char mask) { type_ = static_cast<unsigned char>(type_ | mask); }
  void removeTypeMask(unsigned char mask) { type_ = static_cast<unsigned char>(type_ & ~mask); }
  // The set roles as "RS", "Portal", "RDC", "SIS", "CDS" joined by " & ";
  // "Relay" when none is set.
  std::string getTypeStr() const;

  unsigned int getCoreVer() const { return coreVer_; }
  void setCoreVer(unsigned int version) { coreVer_ = version; }

  // Local address (no lock). Ports are cut to 16 bits.
  void setLocalIP(const ACE_INET_Addr& addr) { localAddr_.setIP(addr); }
  void setLocalIP(unsigned int ip) { localAddr_.setIP(ip); }
  unsigned int getLocalIntIP() const { return localAddr_.getIntIP(); }
  void setTCPPort(unsigned int port) { localAddr_.setTCPPort(static_cast<unsigned short>(port)); }
  void setLocalTCPPort(unsigned int port) { setTCPPort(port); }
  unsigned short getTCPPort() const { return localAddr_.getTCPPort(); }
  unsigned short getLocalTCPPort() const { return getTCPPort(); }
  void setUDPPort(unsigned int port) { localAddr_.setUDPPort(static_cast<unsigned short>(port)); }
  void setLocalUDPPort(unsigned int port) { setUDPPort(port); }
  unsigned short getUDPPort() const { return localAddr_.getUDPPort(); }
  unsigned short getLocalUDPPort() const { return getUDPPort(); }
  Proto_Addr getLocalAddr() const { return localAddr_; }
  void setLocalAddr(const Proto_Addr& addr) { localAddr_ = addr; }

  bool isBindLocalIP() const { return bindLocalIP_; }
  void setBindLocalIP(bool bind) { bindLocalIP_ = bind; }
  bool isBindRemoteIP() const { return bindRemoteIP_; }
  void setBindRemoteIP(bool bind) { bindRemoteIP_ = bind; }

  // Ids compared as byte strings.
  bool operator==(const NodeInformation& other) const { return uuid_ == other.uuid_; }
  bool operator<(const NodeInformation& other) const { return uuid_ < other.uuid_; }

  // Firewall byte helpers: a nibble other than 0 counts as a firewall here.
  static bool hasTCPFirewall(unsigned char value) { return (value & 0x0F) != 0; }
  static bool hasUDPFirewall(unsigned char value) { return (value & 0xF0) != 0; }
  // Low (high) nibble of *value := f & 0xF, the other nibble kept. Null: nothing.
  static void setTCPFirewall(unsigned char* value, int f);
  static void setUDPFirewall(unsigned char* value, int f);

  // Per RS list, each under the lock. A list finds its record by its key,
  // or for one server through the list it was filed with, or for several
  // servers through the first one that was filed alone.

  // Files addr as the outside address seen by rs (ip 0 is ignored). On the
  // local node a 0 port of addr is first replaced, in the caller's object,
  // by the local port. A detail filed under the old ip follows a new ip.
  void setRemoteAddr(const std::vector<Proto_Addr>& rs, Proto_Addr& addr);
  // The same with the ip alone: a new entry takes the local ports on the
  // local node (0 elsewhere), an existing one keeps its ports.
  void setRemoteIP(const std::vector<Proto_Addr>& rs, const ACE_INET_Addr& addr);
  void setRemoteIP(const std::vector<Proto_Addr>& rs, unsigned int ip);
  // One port of the address filed under the list's exact key; nothing else.
  void setRemoteTCPPort(const std::vector<Proto_Addr>& rs, unsigned int port);
  void setRemoteUDPPort(const std::vector<Proto_Addr>& rs, unsigned int port);

  // Reads; with nothing filed: false, the zero address, 0, and ports 80.
  bool isRemoteAddrSaved(const std::vector<Proto_Addr>& rs) const;
  Proto_Addr getRemoteAddr(const std::vector<Proto_Addr>& rs) const;
  unsigned int getRemoteIntIP(const std::vector<Proto_Addr>& rs) const;
  unsigned short getRemoteTCPPort(const std::vector<Proto_Addr>& rs) const;
  unsigned short getRemoteUDPPort(const std::vector<Proto_Addr>& rs) const;

  // The list's detail; without one: 255, 0xF, 0xF, true, true, 255, "UNK", 2000.
  unsigned char getFirewallValue(const std::vector<Proto_Addr>& rs) const;
  unsigned char getTCPFirewall(const std::vector<Proto_Addr>& rs) const;
  unsigned char getUDPFirewall(const std::vector<Proto_Addr>& rs) const;
  // True when the nibble is 1 (firewall) or 0xF (not known).
  bool hasTCPFirewall(const std::vector<Proto_Addr>& rs) const;
  bool hasUDPFirewall(const std::vector<Proto_Addr>& rs) const;
  unsigned char getNATType(const std::vector<Proto_Addr>& rs) const;
  std::string getMtnBy(const std::vector<Proto_Addr>& rs) const;
  unsigned int getRegionCode(const std::vector<Proto_Addr>& rs) const;

  // Write one field of the list's detail. Without a detail a new one with the
  // defaults is made (a nibble setter then sets the whole byte to its nibble,
  // the other nibble 0) and filed under the ip of the list's outside address,
  // or under ip 0 when none is filed (an ip-0 detail already there stays).
  void setFirewallValue(const std::vector<Proto_Addr>& rs, unsigned char value);
  void setTCPFirewall(const std::vector<Proto_Addr>& rs, int f);
  void setUDPFirewall(const std::vector<Proto_Addr>& rs, int f);
  void UDPFireWall(const std::vector<Proto_Addr>& rs, int f) { setUDPFirewall(rs, f); }
  void setNATType(const std::vector<Proto_Addr>& rs, unsigned char natType);
  // Null: nothing.
  void setMtnBy(const std::vector<Proto_Addr>& rs, const char* mtnBy);
  void setRegionCode(const std::vector<Proto_Addr>& rs, unsigned int region);
  // Copies all four fields of *detail; null: nothing.
  void saveRemoteDetail(const std::vector<Proto_Addr>& rs, const RemoteDetail* detail);

  // The detail table as "ip-firewall,nat,mtnby,region" records joined by ";"
  // (the REMOTEDETAIL text). Up to 8 details: all, by ascending ip; more: only
  // those of filed outside addresses, in key order.
  std::string getRemoteDetailStr() const;
  // Reads such a text back (records split at ';' and ' '); each record
  // replaces its ip's detail. The first malformed record (no '-', ip 0, fewer
  // than three ',') ends the reading; the records before it stay. Null: nothing.
  void saveRemoteDetailStr(const char* text);

  // Every filed outside address whose TCP (UDP) port equals the current local
  // port takes port; called just before the local port changes.
  void updateTCPPortIfSameAsLocal(int port);
  void updateUDPPortIfSameAsLocal(int port);

  void dump(ACE_Log_Priority priority) const {}

 private:
  typedef std::map<std::string, Proto_Addr> RemoteIndex;

  // Callers hold lock_. The key under which rs's record is filed, or null.
  const std::string* findKey(const std::vector<Proto_Addr>& rs) const;
  const Proto_Addr* findAddr(const std::vector<Proto_Addr>& rs) const;
  RemoteDetail* findDetail(const std::vector<Proto_Addr>& rs);
  const RemoteDetail* findDetail(const std::vector<Proto_Addr>& rs) const;
  // Enters rs's servers in the single-server index under key (lists of two or more).
  void indexServers(const std::vector<Proto_Addr>& rs, const std::string& key);
  // A detail under oldIp moves to newIp when newIp has none.
  void moveDetail(uint32_t oldIp, uint32_t newIp);
  // The changing step of the detail setters; fresh builds a new detail.
  template <class Change, class Fresh>
  void changeDetail(const std::vector<Proto_Addr>& rs, Change change, Fresh fresh);
  // The facts set for key while it had no address, applied to the detail
  // of ip as the setters would have then; called as key's address is filed.
  void applyPendingDetail(const std::string& key, uint32_t ip);

  bool isLocal() const { return local_.load(std::memory_order_relaxed); }

  std::atomic<unsigned short> refCount_;
  // Outside address per RS-list key.
  RemoteIndex remoteAddrs_;
  // One server's text to the key of a larger list it was filed with.
  std::map<std::string, std::string> singleServers_;
  // Details per outside ip.
  std::map<uint32_t, RemoteDetail> details_;
  // Per RS-list key without an address yet: the detail setters' changes
  // (change, fresh) in the order they came.
  typedef std::function<void(RemoteDetail&)> DetailChange;
  static const size_t kMaxPendingChanges = 64;
  std::map<std::string, std::vector<std::pair<DetailChange, DetailChange> > > pendingDetails_;
  // Guards the three maps; re-entrant for its holder.
  mutable ACE_Recursive_Thread_Mutex lock_;

  unsigned int coreVer_;
  std::string uuid_;
  unsigned char type_;
  Proto_Addr localAddr_;
  bool bindLocalIP_;
  bool bindRemoteIP_;
  // Set on the object instance() hands out; never copied.
  std::atomic<bool> local_;
};

typedef P2P::System::P2P_Singleton<NodeInformation, ACE_Recursive_Thread_Mutex> NodeInformationSingleton;

}  // namespace Network
}  // namespace P2P

#endif
