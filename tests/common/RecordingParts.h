#ifndef ZV_TESTS_RECORDINGPARTS_H
#define ZV_TESTS_RECORDINGPARTS_H

// Source-point parts that record what the link relation tells them, a source
// point holding them registered with FloodSPManager, and the data-link
// messages peers send (a node-codec package whose first node names the
// message). Header only.

#include <ace/Message_Block.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Private_Network/LeafNode.h"
#include "Private_Network/NodeInformation.h"
#include "Private_Network/XMLNode.h"
#include "Private_Network/XMLProtocolOutput.h"
#include "Private_Switch/SourceController/FloodSPConnectionBase.h"
#include "Private_Switch/SourceController/FloodSPDataDownloadBase.h"
#include "Private_Switch/SourceController/FloodSPManager.h"
#include "Private_Switch/SourceController/FloodSPUploadBase.h"
#include "Private_Switch/SourceController/FloodSourcePoint.h"
#include "Private_Switch/SourceController/SourceStream.h"
#include "common/TestBuffer.h"

namespace zvtest {

// The calls all three parts of one source point received, as texts:
//   "message <kind> link <id> nodes <n>"     (both onDataLinkMessage)
//   "dataLinksRemoved <id>,<id>"             "download cmdLinkRemoved <id>"
//   "upload cmdLinkRemoved <id>"             "cmdLinkLost <node uuid>"
//   "upload peerRoleChanged"
//   "dataLinkLost cmd <id> type <t> count <n> node <uuid>"
//   "attachPeer cmd <id> data <id>,<id> node <uuid> peer <uuid|none> version <v> role <r>"
//   "addDataLinks cmd <id> kind <k> count <n> node <uuid|none>"
//   "addTCPAC node <uuid> role <r> index <i>"
//   "failedIndexes cmd <id> data <id> indexes <i>,<i>"
//   "tryConnectNode <uuid> role <r> position <p>"
//   "addPeerTry kind <k> flag <0|1> node <uuid> link <id>"   "removePeerTry <uuid>"
// With keep false only the message counter moves (for the benchmark).
// onCall, when set, sees every text as it comes. Any thread.
class PartLog {
 public:
  explicit PartLog(bool keepTexts = true) : keep(keepTexts) {}

  void add(const std::string& text) {
    if (onCall) onCall(text);
    if (!keep) return;
    std::lock_guard<std::mutex> g(lock_);
    texts_.push_back(text);
    threads_.push_back(std::this_thread::get_id());
  }
  // The thread that made the first call recorded as text (a default id when none).
  std::thread::id threadOf(const std::string& text) {
    std::lock_guard<std::mutex> g(lock_);
    for (size_t i = 0; i < texts_.size(); ++i)
      if (texts_[i] == text) return threads_[i];
    return std::thread::id();
  }
  std::vector<std::string> texts() {
    std::lock_guard<std::mutex> g(lock_);
    return texts_;
  }
  int count(const std::string& text) {
    int n = 0;
    for (const std::string& t : texts())
      if (t == text) ++n;
    return n;
  }
  // How many texts begin with prefix.
  int countPrefix(const std::string& prefix) {
    int n = 0;
    for (const std::string& t : texts())
      if (t.compare(0, prefix.size(), prefix) == 0) ++n;
    return n;
  }
  void clear() {
    std::lock_guard<std::mutex> g(lock_);
    texts_.clear();
    threads_.clear();
  }

  const bool keep;
  std::atomic<long> messages{0};
  // What onDataLinkMessage answers.
  std::atomic<int> result{1};
  // What the connection part's attachPeer, addDataLinks and
  // addTCPActiveConnection answer.
  std::atomic<int> attachResult{0};
  std::atomic<int> addDataLinksResult{0};
  std::atomic<int> addTCPResult{0};
  std::function<void(const std::string&)> onCall;

 private:
  std::mutex lock_;
  std::vector<std::string> texts_;
  std::vector<std::thread::id> threads_;
};

inline std::string linkList(const std::vector<uint32_t>& links) {
  std::string out;
  for (uint32_t l : links) out += (out.empty() ? "" : ",") + std::to_string(l);
  return out;
}

inline std::string indexList(const std::vector<uint64_t>& indexes) {
  std::string out;
  for (uint64_t i : indexes) out += (out.empty() ? "" : ",") + std::to_string(i);
  return out;
}

inline std::string nodeName(P2P::Network::NodeInformation* node) {
  return node != nullptr ? node->getUUID() : std::string("none");
}

inline std::string messageText(char kind, uint32_t link, long nodes) {
  return std::string("message ") + kind + " link " + std::to_string(link) + " nodes " + std::to_string(nodes);
}

// Counts one message of either part, records it when the log keeps texts,
// and answers what the log says.
inline int recordMessage(PartLog& log, uint32_t link, char kind, long nodes) {
  ++log.messages;
  if (log.keep || log.onCall) log.add(messageText(kind, link, nodes));
  return log.result.load();
}

class RecordingDataDownload : public P2P::Switch::FloodSPDataDownloadBase {
 public:
  explicit RecordingDataDownload(PartLog& log) : log_(log) {}
  int onDataLinkMessage(uint32_t link, char kind, NodeIterator first, NodeIterator last) override {
    return recordMessage(log_, link, kind, static_cast<long>(last - first));
  }
  void onDataLinksRemoved(const std::vector<uint32_t>& links) override {
    log_.add("dataLinksRemoved " + linkList(links));
  }
  void onCmdLinkRemoved(uint32_t link) override { log_.add("download cmdLinkRemoved " + std::to_string(link)); }
  void onFailedIndexes(uint32_t cmdLink, uint32_t dataLink, const std::vector<uint64_t>& indexes) override {
    log_.add("failedIndexes cmd " + std::to_string(cmdLink) + " data " + std::to_string(dataLink) + " indexes " +
             indexList(indexes));
  }
  // What the part says it requests: the test sets these.
  uint64_t getCurRequestPos() override {
    std::lock_guard<std::mutex> g(requestLock);
    return requestPos;
  }
  void getCurRequestSet(P2P::Switch::TandemSet& out) override {
    std::lock_guard<std::mutex> g(requestLock);
    out = requestSet;
  }
  void setRequest(uint64_t position, const P2P::Switch::TandemSet& set) {
    std::lock_guard<std::mutex> g(requestLock);
    requestPos = position;
    requestSet = set;
  }

 private:
  PartLog& log_;
  std::mutex requestLock;
  uint64_t requestPos = 0;
  P2P::Switch::TandemSet requestSet;
};

class RecordingUpload : public P2P::Switch::FloodSPUploadBase {
 public:
  explicit RecordingUpload(PartLog& log) : log_(log) {}
  int onDataLinkMessage(uint32_t link, char kind, NodeIterator first, NodeIterator last) override {
    return recordMessage(log_, link, kind, static_cast<long>(last - first));
  }
  void onCmdLinkRemoved(uint32_t link) override { log_.add("upload cmdLinkRemoved " + std::to_string(link)); }
  void onPeerRoleChanged() override { log_.add("upload peerRoleChanged"); }
  void stopInfoPush(uint32_t link) override { log_.add("upload stopInfoPush " + std::to_string(link)); }

 private:
  PartLog& log_;
};

class RecordingConnection : public P2P::Switch::FloodSPConnectionBase {
 public:
  explicit RecordingConnection(PartLog& log) : log_(log) {}
  void onDataLinkLost(uint32_t cmdLink, uint32_t linkType, uint32_t count,
                      P2P::Network::NodeInformation* node) override {
    log_.add("dataLinkLost cmd " + std::to_string(cmdLink) + " type " + std::to_string(linkType) + " count " +
             std::to_string(count) + " node " + (node != nullptr ? node->getUUID() : std::string("none")));
  }
  void onCmdLinkLost(const std::string& nodeUuid) override { log_.add("cmdLinkLost " + nodeUuid); }
  int attachPeer(uint32_t cmdLink, const std::vector<uint32_t>& dataLinks, const std::string& nodeUuid,
                 P2P::Network::NodeInformation* node, int version, int role) override {
    log_.add("attachPeer cmd " + std::to_string(cmdLink) + " data " + linkList(dataLinks) + " node " + nodeUuid +
             " peer " + nodeName(node) + " version " + std::to_string(version) + " role " + std::to_string(role));
    return log_.attachResult.load();
  }
  int addDataLinks(uint32_t cmdLink, int linkKind, int count, P2P::Network::NodeInformation* node) override {
    log_.add("addDataLinks cmd " + std::to_string(cmdLink) + " kind " + std::to_string(linkKind) + " count " +
             std::to_string(count) + " node " + nodeName(node));
    return log_.addDataLinksResult.load();
  }
  int addTCPActiveConnection(P2P::Network::NodeInformation* node, int role, uint64_t bufferIndex) override {
    log_.add("addTCPAC node " + nodeName(node) + " role " + std::to_string(role) + " index " +
             std::to_string(bufferIndex));
    return log_.addTCPResult.load();
  }
  // Other clients' requests: taken while acceptOC is set, recorded as
  // "ocRequest <node uuid> role <r> cap <c> index <i> known <a>,<b> req <id>
  // from <ip:port>" and answered with ocResult.
  bool acceptsOCRequest() override { return acceptOC.load(); }
  int handleOCRequest(P2P::Network::NodeInformation* node, uint8_t role, uint8_t capability, uint64_t index,
                      const std::vector<uint32_t>& knownAddrs, uint32_t reqId, P2P::Network::TransportLayer* link,
                      const ACE_INET_Addr& from) override {
    char addr[32];
    from.addr_to_string(addr, sizeof addr);
    log_.add("ocRequest " + (node != nullptr ? node->getUUID() : std::string("none")) + " role " +
             std::to_string(role) + " cap " + std::to_string(capability) + " index " + std::to_string(index) +
             " known " + linkList(knownAddrs) + " req " + std::to_string(reqId) + " from " + addr);
    return ocResult.load();
  }
  std::atomic<bool> acceptOC{false};
  std::atomic<int> ocResult{0};
  int tryConnectNode(P2P::Network::NodeInformation* node, uint8_t role, uint64_t position) override {
    log_.add("tryConnectNode " + (node != nullptr ? node->getUUID() : std::string("none")) + " role " +
             std::to_string(role) + " position " + std::to_string(position));
    return 0;
  }
  void addPeerTry(int kind, bool flag, P2P::Network::NodeInformation* node, uint32_t link) override {
    log_.add("addPeerTry kind " + std::to_string(kind) + " flag " + std::to_string(flag ? 1 : 0) + " node " +
             nodeName(node) + " link " + std::to_string(link));
  }
  void removePeerTry(const std::string& nodeUuid) override { log_.add("removePeerTry " + nodeUuid); }

 private:
  PartLog& log_;
};

// A source point of uuid with recording parts (each may be left out),
// registered with FloodSPManager in state. The parts live as long as this.
struct RecordingSourcePoint {
  PartLog log;
  RecordingDataDownload download{log};
  RecordingUpload upload{log};
  RecordingConnection connection{log};
  P2P::Switch::FloodSourcePoint* sp = nullptr;  // no reference of ours

  explicit RecordingSourcePoint(const std::string& uuid, int state = P2P::Switch::FloodSourcePoint::STATE_RUNNING,
                                bool withDownload = true, bool withUpload = true, bool keepTexts = true)
      : log(keepTexts) {
    sp = new P2P::Switch::FloodSourcePoint(uuid);
    sp->setParts(withDownload ? &download : nullptr, withUpload ? &upload : nullptr, &connection);
    sp->setState(state);
    if (P2P::Switch::FloodSPManager::instance()->insertSP(sp) != 0) {
      sp->release();
      sp = nullptr;
    }
  }
  // Unregisters the source point (its last use): it counts as stopped, as
  // the table keeps a source point that has not.
  ~RecordingSourcePoint() {
    if (sp == nullptr) return;
    sp->setState(P2P::Switch::FloodSourcePoint::STATE_STOPPED);
    P2P::Switch::FloodSPManager::instance()->releaseSP(sp->getUUID().c_str(), false);
  }
  RecordingSourcePoint(const RecordingSourcePoint&) = delete;
  RecordingSourcePoint& operator=(const RecordingSourcePoint&) = delete;
};

// A source point of uuid as a peer meets it: the recording parts, a role
// part holding roleCode, a play part whose stream carries source (not
// playing), and a test buffer; registered with FloodSPManager in state 3.
// The parts live as long as this.
struct PeerSourcePoint {
  PartLog log;
  RecordingDataDownload download{log};
  RecordingUpload upload{log};
  RecordingConnection connection{log};
  TestBuffer buffer;
  SourceStream* stream = nullptr;  // one reference of ours
  P2P::Switch::FloodSourcePoint* sp = nullptr;  // no reference of ours

  PeerSourcePoint(const std::string& uuid, int roleCode, const P2P::Network::Source& source) {
    stream = new SourceStream();
    stream->setSource(source);
    sp = new P2P::Switch::FloodSourcePoint(uuid);
    P2P::Switch::FloodSPParts parts;
    parts.role.reset(new P2P::Switch::FloodSPRoleSwitch(roleCode, true, sp));
    parts.play.reset(new P2P::Switch::FloodSPPlayBase(sp, stream, false));
    sp->adoptParts(parts);
    // After adoptParts, which sets every part pointer from what it adopts.
    sp->setParts(&download, &upload, &connection);
    sp->setDistParts(&buffer, nullptr, nullptr);
    sp->setState(P2P::Switch::FloodSourcePoint::STATE_RUNNING);
    if (P2P::Switch::FloodSPManager::instance()->insertSP(sp) != 0) {
      sp->release();
      sp = nullptr;
    }
  }
  ~PeerSourcePoint() {
    if (sp != nullptr) {
      sp->setState(P2P::Switch::FloodSourcePoint::STATE_STOPPED);
      P2P::Switch::FloodSPManager::instance()->releaseSP(sp->getUUID().c_str(), false);
    }
    stream->release();
  }
  PeerSourcePoint(const PeerSourcePoint&) = delete;
  PeerSourcePoint& operator=(const PeerSourcePoint&) = delete;
};

// A data-link message as a peer writes it: one leaf named name holding
// payload bytes (a single byte when payload is 0). One block, the caller's.
inline ACE_Message_Block* dataLinkMessage(const char* name, size_t payload = 0) {
  std::vector<char> bytes(payload == 0 ? 1 : payload, 'p');
  P2P::Network::XMLProtocolOutput out;
  P2P::Network::LeafNode leaf(name, bytes.data(), static_cast<int>(bytes.size()), false);
  out.setLeaf(leaf);
  size_t total = 0;
  for (ACE_Message_Block* b = out.getMB(); b != nullptr; b = b->cont()) total += b->length();
  ACE_Message_Block* block = new ACE_Message_Block(total);
  for (ACE_Message_Block* b = out.getMB(); b != nullptr; b = b->cont()) block->copy(b->rd_ptr(), b->length());
  return block;
}

}  // namespace zvtest

#endif
