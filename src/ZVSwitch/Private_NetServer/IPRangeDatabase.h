#ifndef ZV_NETSERVER_IPRANGEDATABASE_H
#define ZV_NETSERVER_IPRANGEDATABASE_H

// The root server's IP range database: which region and which network
// maintainer an IPv4 address belongs to. The ranges come from the operator's
// table (IPRangeText.h), dropped into the core's configuration folder
// (ZVApp::getWorkingDirectory() + "config/") as "iprange.txt"; the last table
// that loaded completely is kept packed as "mtnby.dat" (a ".vz" archive
// holding "mtnby.dat.iptmp"), which later starts load when no new table is
// there. Addresses no range covers are written to "unknownIP.txt" in the same
// folder for the operator.

#include <ace/RW_Thread_Mutex.h>
#include <ace/Thread_Mutex.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_set>

#include "Private_NetServer/IPRangeText.h"

namespace P2P {
namespace NetServer {

// Region and maintainer answered for an address without a range.
const uint32_t IP_UNKNOWN_REGION = 2000;
extern const char* const IP_UNKNOWN_MTNBY;  // "UNK"
// Addresses without a range are written once per run each; this many are
// remembered (later new ones are written every time they are missed).
const size_t UNKNOWN_IP_REMEMBERED = 65536;
// "unknownIP.txt" takes no further line once it holds this many bytes.
const uint64_t UNKNOWN_IP_FILE_LIMIT = 16u << 20;

// Owned by the RS (LightRS), which passes its read-write lock: lookups hold
// it for reading, a load holds it for writing only to swap the new map in.
// The RS's loadIPInfo and getIPInfo are these; the switch's
// NetServerInterface::getIPInfo reaches getIPInfo through the RS on RS nodes.
// The lock must outlive this object, and the caller must not hold it when
// calling in. Lookups come from any thread at once; loads (the RS's start and
// its configuration reload) are serialised here.
class IPRangeDatabase {
 public:
  explicit IPRangeDatabase(ACE_RW_Thread_Mutex& lock);
  IPRangeDatabase(const IPRangeDatabase&) = delete;
  IPRangeDatabase& operator=(const IPRangeDatabase&) = delete;

  // Loads the table (prepareIPFile first) and swaps it in. On success prints
  // "IP Items:" and the count on the console; a table that came from a new
  // "iprange.txt" then replaces "mtnby.dat" before its ".iptmp" is deleted.
  // Every failure logs, keeps the ranges loaded before, the archive and the
  // ".iptmp", and answers false (the RS's start stops on it).
  bool loadIPInfo();

  // Region and maintainer of ip (host order): the range with the greatest
  // first address not above ip, when ip is not above its last address;
  // otherwise IP_UNKNOWN_REGION and IP_UNKNOWN_MTNBY, and a non-zero ip is
  // written to "unknownIP.txt" (after the read lock is released). Always 0.
  int getIPInfo(uint32_t ip, uint32_t& region, std::string& mtnBy);

 private:
  // Moves a new "iprange.txt" over "mtnby.dat.iptmp"; when there is no
  // ".iptmp" then, unpacks "mtnby.dat" (zvunzip's result). 0 or a negative
  // code. fromArchive tells whether the ".iptmp" is the archive's copy.
  int prepareIPFile(const std::string& dir, bool& fromArchive);
  void writeUnknown(uint32_t ip);

  ACE_RW_Thread_Mutex& m_lock;
  IPRangeMap m_ranges;  // under m_lock

  ACE_Thread_Mutex m_loadLock;  // one load at a time: they share the files

  ACE_Thread_Mutex m_unknownLock;  // guards the three below and the file
  std::unordered_set<uint32_t> m_unknownWritten;
  bool m_unknownFull = false;
};

}  // namespace NetServer
}  // namespace P2P

#endif
