#ifndef ZV_SWITCH_DISTSEEDLOCK_H
#define ZV_SWITCH_DISTSEEDLOCK_H

// Seed-file locks shared between the local processes of one machine that use
// the same seed folders, and the command link between two such processes.
//
// Locks are flock locks on the uuid's seed file (in the folder SeedDirManager
// gives the uuid): a read lock is a shared lock on a read-only descriptor, a
// write lock an exclusive one on a read-write descriptor (the file is created
// when missing). The kernel drops them with the process, so a killed holder
// never blocks the others. On nodes without the CDS bit every check answers 1
// and does nothing.
//
// Each seed folder holds a text file "processinfo", one line per process
// "pid ipv4-dotted tcpport udpport\n", changed only under flock(LOCK_EX) on
// the file itself and rewritten in place; init adds this process's line (and
// drops those of processes that are gone), fini removes it.
//
// Handles: a check that hands out a descriptor counts one use of it; the
// taker ends the use with endHandleUse once its read or write through it is
// done (pread/pwrite only: users of one descriptor share no file offset). A
// release with the flag clear forgets the entry; its descriptor (and so the
// lock) goes at the last use.
//
// Threads: any thread. Mutex 1 guards the read table, mutex 2 the write
// table, mutex 3 the seed-lock link and the folders joined; no two are held
// at once, and no file is opened, no link made and nothing sent under any of
// them. init and fini run on the host's start and stop thread.
//
// As a transport callback (the seed-lock link, and the outside-CDS link that
// CmdSimpleOP operation 1 hands here) data is ignored and commands go to the
// command manager like any link's.

#include <ace/Recursive_Thread_Mutex.h>
#include <ace/Thread_Mutex.h>
#include <ace/Time_Value.h>
#include <ace/os_include/os_fcntl.h>

#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "Private_Network/TransportLayerCallBack.h"
#include "Private_System/P2P_Singleton.h"

namespace P2P {
namespace Network {
class P2PLink;
}
namespace Switch {

// Another local process sharing a seed folder: its pid, its IPv4 address in
// host order and its UDP port.
struct ProcessInformation {
  uint32_t pid;
  uint32_t ip;
  uint32_t port;
};

class DistSeedLock : public P2P::Network::TransportLayerCallBack {
 public:
  // Two empty tables, the flag false, both counters 0, a zero time.
  DistSeedLock();
  // Closes every descriptor still open.
  ~DistSeedLock() override;
  static DistSeedLock* instance();

  // On a CDS node: in every seed folder, drops the processinfo lines of
  // processes that are gone and adds this process's line; then the write
  // lock is open for business. 0, or -1 after logging when a folder's
  // processinfo cannot be written (the lines already added are taken back).
  // Nodes without the CDS bit: 0, nothing done.
  int init();
  // Removes this process's line from the folders init joined, forgets every
  // held lock (descriptors in use close at their last use) and forgets the
  // seed-lock link.
  void fini();

  // lock true: 1 (and the write handle, one use) when this process holds the
  // uuid's write lock; 2 when it already holds the read lock; -2 when the
  // seed file does not exist; 0 and a new shared handle (one use) when
  // handle is given; -1 when the file cannot be opened or locked or the uuid
  // is not a source's. lock false: forgets the held read handle, 0 (1 when
  // none was held). 1 on nodes without the CDS bit. handle may be null; it
  // is set to ACE_INVALID_HANDLE on answers that hand out none (not on
  // nodes without the CDS bit, where it is left as it is).
  int checkSeedReadLock(const char* uuid, bool lock, ACE_HANDLE* handle);
  // lock true: 1 and the held handle when this process holds the uuid's
  // write lock; else 0 and a new exclusive handle on the seed file (created
  // when missing); both count one use. -1 when the file cannot be opened or
  // locked, the uuid is not a source's, or init has not run. lock false:
  // forgets the held write handle, 0. 1 on nodes without the CDS bit
  // (handle left as it is).
  int checkSeedWriteLock(const char* uuid, bool lock, ACE_HANDLE& handle);
  // Ends one use of a handle a check handed out; the descriptor closes when
  // its entry was forgotten and this was its last use. Unknown handles: nothing.
  void endHandleUse(ACE_HANDLE handle);

  // The seed-lock link while it is kept and not failed, with a reference
  // for the caller (who releases it). Otherwise, when another local process
  // shares a seed folder this process joined, a new command link to its
  // recorded address and UDP port, kept, with CmdSimpleOP operation 0 sent on
  // it; null when there is none or the link cannot be made.
  P2P::Network::P2PLink* checkSL2PeerLink();
  // Keeps linkID as the seed-lock link (one a peer process opened).
  void saveSL2PeerLink(unsigned int linkID);
  // The other live processes in the processinfo of the uuid's seed folder,
  // appended to out; lines that do not parse are skipped. The count added.
  int getOtherIPCProcess(const char* uuid, std::list<ProcessInformation>& out);

  // ---- TransportLayerCallBack part ----
  int handle_data(ACE_Message_Block* data, P2P::Network::TransportLayer* from, ACE_INET_Addr* peer) override;
  const char* getInstanceName() override { return "DistRelay"; }
  int close(P2P::Network::TransportLayer* from) override { return 0; }
  void onStateChange(P2P::Network::TransportLayer* from, P2P::Network::TransportLayer::CONNECTIONSTATE state) override {}
  int do_error(P2P::Network::TransportLayer* from, P2P::System::ErrorCode error) override { return 0; }

  // One processinfo line (without its line feed) "pid ipv4-dotted tcpport
  // udpport", every field there and nothing after, pid above 0, ports below
  // 65536. False leaves info unspecified.
  static bool parseProcessLine(const std::string& line, ProcessInformation& info);
  // The processinfo file of a folder (which ends in "/").
  static std::wstring processInfoPath(const std::wstring& folder);

 private:
  DistSeedLock(const DistSeedLock&) = delete;
  DistSeedLock& operator=(const DistSeedLock&) = delete;

  // A descriptor still open and how many takers still use it; forgotten
  // once its uuid's entry was released.
  struct Held {
    unsigned int uses;
    bool forgotten;
  };
  // One table of held locks: uuid to descriptor, and every open descriptor.
  struct Table {
    std::map<std::string, int> byUuid;
    std::map<int, Held> open;
  };

  // REQUIRES: the table's mutex. The uuid's descriptor with one more use
  // when held (and use), else -1.
  static int takeHeld(Table& table, const std::string& uuid, bool use);
  // REQUIRES: the table's mutex. Forgets the uuid's entry; the descriptor to
  // close now (no use left), else -1. found tells whether one was held.
  static int forget(Table& table, const std::string& uuid, bool& found);
  // forget under mutex, then closes what is to close. Whether one was held.
  static bool release(Table& table, ACE_Thread_Mutex& mutex, const std::string& uuid);
  // REQUIRES: the table's mutex. Ends one use; the descriptor to close, else -1.
  static int endUse(Table& table, int fd, bool& known);

  // The seed file of uuid, or "" without a seed folder.
  static std::string seedFilePath(const std::string& uuid);
  // Rewrites the processinfo of folder: lines of gone processes and this
  // process's own dropped, this process's added when add. 0, or -1 (logged).
  int updateProcessInfo(const std::wstring& folder, bool add);
  // The other live processes of folder's processinfo, appended to out.
  static int readOthers(const std::wstring& folder, std::list<ProcessInformation>& out);

  Table m_read;                // table 1
  Table m_write;               // table 2
  ACE_Thread_Mutex m_readLock;   // mutex 1
  ACE_Thread_Mutex m_writeLock;  // mutex 2
  ACE_Thread_Mutex m_linkLock;   // mutex 3
  bool m_started;              // init ran on a CDS node (under mutex 2)
  unsigned int m_linkID;       // the seed-lock link, 0 none (under mutex 3)
  unsigned int m_joined;       // folders init wrote this process into
  ACE_Time_Value m_startTime;  // when init ran
  std::vector<std::wstring> m_folders;  // those folders (under mutex 3)
};

typedef P2P::System::P2P_Singleton<DistSeedLock, ACE_Recursive_Thread_Mutex> DistSeedLockSingleton;

namespace testing {
// What init answers from now on when not 0 (0 at first: the real work).
void setSeedLockInitResult(int result);
}  // namespace testing

}  // namespace Switch
}  // namespace P2P

#endif
