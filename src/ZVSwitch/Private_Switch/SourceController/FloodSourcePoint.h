#ifndef ZV_SWITCH_FLOODSOURCEPOINT_H
#define ZV_SWITCH_FLOODSOURCEPOINT_H

#include <ace/INET_Addr.h>
#include <ace/Message_Block.h>
#include <ace/Thread_Mutex.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Private_Network/Proto_Addr.h"
#include "Private_Network/Reference.h"
#include "Private_Network/RsRdcManager.h"
#include "Private_Switch/SourceController/FloodSPBuffer.h"
#include "Private_Switch/SourceController/FloodSPConnectionBase.h"
#include "Private_Switch/SourceController/FloodSPDataDownloadBase.h"
#include "Private_Switch/SourceController/FloodSPIndexDownload.h"
#include "Private_Switch/SourceController/FloodSPMessageHandler.h"
#include "Private_Switch/SourceController/FloodSPPlayBase.h"
#include "Private_Switch/SourceController/FloodSPRoleSwitch.h"
#include "Private_Switch/SourceController/FloodSPUploadBase.h"
#include "Private_System/ThreadPool.h"

namespace P2P {
namespace Switch {

// What a source point owns of its parts, handed over once by its builder.
// The hooks reach what the buffer's own interface does not name: opening
// its files, the flush of the task, its stop and a change of role value.
struct FloodSPParts {
  std::unique_ptr<FloodSPBuffer> buffer;
  std::unique_ptr<FloodSPIndexDownload> indexDownload;
  std::unique_ptr<FloodSPDataDownloadBase> dataDownload;
  std::unique_ptr<FloodSPUploadBase> upload;
  std::unique_ptr<FloodSPConnectionBase> connection;
  std::unique_ptr<FloodSPPlayBase> play;
  std::unique_ptr<FloodSPRoleSwitch> role;
  std::unique_ptr<FloodSPMessageHandler> handler;
  // Opens or creates the buffer's files: 0, negative on failure.
  std::function<int()> openBuffer;
  // The task's buffer step: writes what is dirty and finishes.
  std::function<int()> flushBuffer;
  std::function<void()> stopBuffer;
  // The role value the buffer plans with.
  std::function<void(int)> bufferRole;
};

// The per-source object of a transfer or stream: uuid, state, closing
// mark, root-server group, its RDCs and its parts. Reference counted:
// created with one reference for its creator; FloodSPManager and every
// FloodSPSmartPt hold one each.
//
// It is a task of the switch's source-point pool: run returns at once
// unless 50 ms passed, and each tick runs the steps whose own period has
// passed (server contact, connection, data download, upload, buffer flush
// and finish, play), each by the clock seam.
//
// Parts are set once, before the source point is registered, and not
// changed after. setParts leaves them with the caller (tests); adoptParts
// hands them over. The DC-list mutex is a leaf: never held while sending,
// calling a registry or another part. State and closing mark: any thread.
class FloodSourcePoint : public P2P::Network::Reference, public P2P::System::ThreadTask, public FloodSPRoleListener {
 public:
  static constexpr int STATE_NEW = 0;
  static constexpr int STATE_INITIALISING = 1;
  static constexpr int STATE_FAILED = 2;
  static constexpr int STATE_RUNNING = 3;
  static constexpr int STATE_STOPPING = 4;
  static constexpr int STATE_STOPPED = 5;

  // The task's steps in tick order, and the least milliseconds between runs.
  enum Step { STEP_SERVER = 0, STEP_CONNECTION, STEP_DATA_DOWNLOAD, STEP_UPLOAD, STEP_BUFFER, STEP_PLAY, STEP_COUNT };
  static constexpr unsigned int TICK_MS = 50;
  static const unsigned int STEP_PERIOD_MS[STEP_COUNT];

  // State STATE_NEW, no parts.
  explicit FloodSourcePoint(const std::string& uuid);

  const std::string& getUUID() const { return uuid_; }
  int getState() const { return state_.load(std::memory_order_acquire); }
  void setState(int state) { state_.store(state, std::memory_order_release); }
  // Sets the closing mark; answers whether it was set before.
  bool markClosing() { return closing_.exchange(true); }
  bool isClosing() const { return closing_.load(); }

  std::vector<P2P::Network::Proto_Addr> getRS();
  void setRS(const std::vector<P2P::Network::Proto_Addr>& rs);
  P2P::Network::RsRdcManager& getRdcManager() { return rdc_; }

  // Null when the source point has no such part.
  FloodSPDataDownloadBase* getDataDownload() const { return dataDownload_; }
  FloodSPUploadBase* getUpload() const { return upload_; }
  FloodSPConnectionBase* getConnection() const { return connection_; }
  FloodSPBuffer* getBuffer() const { return buffer_; }
  FloodSPIndexDownload* getIndexDownload() const { return indexDownload_; }
  FloodSPMessageHandler* getMessageHandler() const { return handler_; }
  FloodSPPlayBase* getPlay() const { return play_; }
  FloodSPRoleSwitch* getRoleSwitch() const { return role_; }
  // The role part's state; -1 without a role part.
  int getRoleState();
  // Before registration only (see above); null leaves the part out.
  void setParts(FloodSPDataDownloadBase* dataDownload, FloodSPUploadBase* upload,
                FloodSPConnectionBase* connection);
  // The buffer, index-download and message-handler parts, under the same
  // rule as setParts; null leaves a part out.
  void setDistParts(FloodSPBuffer* buffer, FloodSPIndexDownload* indexDownload, FloodSPMessageHandler* handler);
  void adoptParts(FloodSPParts& parts);

  // Opens the buffer's files (when there is a hook), then state 3 and the
  // task on the switch's pool. 0; -1 (state 2) when the buffer cannot open
  // or the pool takes no task. The start thread.
  int start();
  // State 4, the task leaves the pool, the parts stop, fini, then state 5.
  // Once; a later call returns at once. Never from the source point's own
  // task.
  void stop();
  // Leaves the pool (nothing when it is not in it). Not from its own task.
  void stopTask();
  // Tells the DC and the known nodes that it leaves (sendExitNotices), then
  // removes the source from NodeManager, FloodLinkRelation, ConnLinkManager
  // and DataFlowManager, in that order.
  void fini();

  // ThreadTask: the pool's workers.
  int run() override;
  std::wstring getTaskName() override;
  // FloodSPRoleListener: to 5 or 6 the data-download and index parts stop,
  // back to 4 they start; 0 ends a portal role on a portal node.
  void onRoleChanged(int oldRole, int newRole) override;

  // Server contact: the root servers, RDCs and DCs of the source. Every send
  // is made outside the source point's mutexes and does not wait for the
  // answer (except a forced getDC on the source point's own task). 0 when a
  // request went out or was queued, 1 when the call's period has not passed
  // yet (nothing sent), negative otherwise. Any thread.
  //
  // getRDCEx: CmdGetRDCEx to the root servers of the source's group, at most
  // once per RDCEX_PERIOD_MS unless forced.
  int getRDCEx(bool forced);
  // CmdGetDC to every RDC of the source, to each at most once per
  // GETDC_PERIOD_MS unless forced (1: none was due), so an RDC an answer
  // names is asked at once. A forced call on the source point's own task
  // then waits until every RDC answered or GETDC_WAIT_MS passed (clock
  // seam); on any other thread it returns once sent.
  int getDC(bool forced);
  // CmdGetOC (operation 1) to the current DC and every other DC, at most
  // once per RELAY_PERIOD_MS and only while the source has fewer than
  // RELAY_LINK_LIMIT command links (1: nothing sent).
  int getRelay();
  // CmdGpDC to every known peer of the source: over the peer's command link
  // when it has one, else queued for the node until its transport connects.
  int addRelayToDC();
  // CmdRelayReport to the current DC, at most once per REPORT_PERIOD_MS,
  // only when that DC has an IPv4 address (-1 otherwise).
  int reportToDC();
  // After an address change: the next report goes out at once (now, when
  // the source point runs).
  void recontactDC();
  // The DC lists. changeDC makes addr the current DC and tells the previous
  // one (CmdRelayExit); dropDC removes addr from the lists and tells it when
  // it was current; removeDC is dropDC plus CmdRemoveDC to every RDC;
  // trackDC registers again with addr (CmdAddRelay); adoptDC takes addr as a
  // DC of the source (failed: it leaves the other-DC list and never becomes
  // current). 0; -1 for an address without IPv4 address (dropDC, removeDC:
  // also for one the lists do not hold; removeDC still tells the RDCs).
  int changeDC(const P2P::Network::Proto_Addr& addr);
  int dropDC(const P2P::Network::Proto_Addr& addr);
  int removeDC(const P2P::Network::Proto_Addr& addr);
  int trackDC(const P2P::Network::Proto_Addr& addr);
  int adoptDC(const P2P::Network::Proto_Addr& addr, bool failed);
  // Addresses with an IPv4 address, not the current DC and not held yet.
  void addOtherDC(const std::vector<P2P::Network::Proto_Addr>& list);
  // -1 when there is none.
  int getRandomOtherDC(P2P::Network::Proto_Addr& out);
  // The other-DC list, in the order the DCs were learned.
  void getOtherDCs(std::vector<P2P::Network::Proto_Addr>& out);
  // The current DC; -1 (out untouched) when there is none.
  int getDCAddr(P2P::Network::Proto_Addr& out);
  // The piece index the DC's RDC gave, and when (monotonic ms) it was set.
  void setDCInfo(uint64_t index);
  void getDCInfo(uint64_t& index, uint64_t& atMs);
  // Replaces the candidates; addRelayCandidate adds those of the pair that
  // have an IPv4 address and are not held yet (a candidate is reached over
  // one of the two, the other is left unset).
  void setRelayCandidates(const std::vector<ACE_INET_Addr>& udp, const std::vector<ACE_INET_Addr>& tcp);
  void addRelayCandidate(const ACE_INET_Addr& udp, const ACE_INET_Addr& tcp);
  void getRelayCandidates(std::vector<ACE_INET_Addr>& udp, std::vector<ACE_INET_Addr>& tcp);
  // Hands the candidates over and holds none: each is asked once, until an
  // answer or addRelayCandidate gives it back.
  void takeRelayCandidates(std::vector<ACE_INET_Addr>& udp, std::vector<ACE_INET_Addr>& tcp);
  // Flags of wrapLinkInfo: LI_PORTAL_CHILD sets the block's flag L (this
  // node is a portal or CDS child on the link); LI_DCO_PRI puts this node's
  // DCO priority in the block instead of the partner gaps; bits 8-15 give
  // how many ranges of the saved set a role-6 source point puts in.
  static constexpr uint32_t LI_PORTAL_CHILD = 0x1;
  static constexpr uint32_t LI_DCO_PRI = 0x2;
  static uint32_t liRanges(uint32_t count) { return (count > 255 ? 255 : count) << 8; }
  // The link-information block of this source point, written into out
  // (reset first, grown as needed).
  void wrapLinkInfo(ACE_Message_Block& out, uint32_t flags);
  // Appends this source point's firewall testers for rsList: its peers,
  // then its DC and RDC nodes (each carrying its address as its outside
  // address for rsList), while nodes holds fewer than 3 and each UDP
  // address once.
  void getFirewallTestingNode(std::vector<P2P::Network::Proto_Addr>& rsList,
                              std::list<P2P::Network::NodeInformation>& nodes);
  // Appends the DC, other-DC, RS and RDC contacts, one line each.
  void dumpServerInfo(std::string& text);
  // The designated flag of the current DC.
  bool isDesignated();
  // The flag when dc is the current DC, else false.
  bool isDesignated(const P2P::Network::Proto_Addr& dc);
  // Sets the flag when flag is true and dc is the current DC; clears it
  // otherwise.
  void setDesignated(const P2P::Network::Proto_Addr& dc, bool flag);

  // The server step's periods (ms).
  static constexpr uint64_t RDCEX_PERIOD_MS = 10000;
  static constexpr uint64_t GETDC_PERIOD_MS = 10000;
  static constexpr uint64_t GETDC_WAIT_MS = 15000;
  static constexpr uint64_t TRACK_PERIOD_MS = 10000;
  static constexpr uint64_t REPORT_PERIOD_MS = 15000;
  static constexpr uint64_t RELAY_PERIOD_MS = 30000;
  static constexpr uint32_t RELAY_LINK_LIMIT = 10;

  // How many ticks ran each step, for tests.
  unsigned int getStepRuns(Step step) const { return stepRuns_[step].load(); }

 protected:
  ~FloodSourcePoint() override;

 private:
  void runStep(int step);
  // Step 1 of the tick: RDCs, DC, tracking, report and relays, each by its
  // own period. The source point's own task.
  void serverStep();
  // The source's root-server group, filled from the network controller's
  // group for the uuid while the source point has none.
  std::vector<P2P::Network::Proto_Addr> serverGroup();
  // Tells dc that this relay leaves it (CmdRelayExit). No lock held.
  void sendRelayExit(const P2P::Network::Proto_Addr& dc);
  // On leaving: CmdRelayExit to the current DC and to every known node of
  // the source, each through the controller's queue, so the stopping
  // thread never waits for a connect. No lock held.
  void sendExitNotices();
  // True on the pool worker while it runs this source point's tick.
  bool onOwnTask() const;

  const std::string uuid_;
  std::atomic<int> state_;
  std::atomic<bool> closing_;
  std::atomic<bool> stopped_;
  std::atomic<bool> inPool_;

  FloodSPDataDownloadBase* dataDownload_;
  FloodSPUploadBase* upload_;
  FloodSPConnectionBase* connection_;
  FloodSPBuffer* buffer_;
  FloodSPIndexDownload* indexDownload_;
  FloodSPMessageHandler* handler_;
  FloodSPPlayBase* play_;
  FloodSPRoleSwitch* role_;
  FloodSPParts owned_;

  P2P::Network::RsRdcManager rdc_;
  // The DC lists, candidates and request times; a leaf.
  ACE_Thread_Mutex dcLock_;
  std::vector<P2P::Network::Proto_Addr> rs_;
  bool hasDC_;
  P2P::Network::Proto_Addr dc_;
  // The current DC took this relay (its CmdAddRelay was answered).
  bool dcTracked_;
  bool designated_;
  std::vector<P2P::Network::Proto_Addr> otherDCs_;
  uint64_t dcIndex_;
  uint64_t dcInfoMs_;
  std::vector<ACE_INET_Addr> udpCandidates_;
  std::vector<ACE_INET_Addr> tcpCandidates_;
  // When each request last went out (monotonic ms, 0 never).
  uint64_t lastRDCEx_;
  // When each RDC was last asked for a DC.
  std::map<P2P::Network::Proto_Addr, uint64_t> askedRDC_;
  uint64_t lastTrack_;
  uint64_t lastReport_;
  uint64_t lastRelay_;
  unsigned int randomSeed_;

  // Only the pool's worker that runs the task touches these.
  uint64_t lastTick_;
  uint64_t lastStep_[STEP_COUNT];
  std::atomic<unsigned int> stepRuns_[STEP_COUNT];
};

namespace testing {
// Sees each registry fini calls, by name ("NodeManager", "FloodLinkRelation",
// "ConnLinkManager", "DataFlowManager"), after the call. Null: none.
typedef void (*FiniRecorder)(const char* registry, const std::string& uuid);
void setFiniRecorder(FiniRecorder recorder);
}  // namespace testing

}  // namespace Switch
}  // namespace P2P

#endif
