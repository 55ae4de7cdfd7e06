/*
 * Answers the piece requests of peers and tells them which pieces this node holds. A "DR" fills a
 * queue per data link, which serveQueue works off on the arriving thread and again from tick,
 * reading from buffer_; unreadable pieces go back in a CmdFailedIndex on the command link. A
 * peer's "PP" and "LI" blocks are stored in the link registry, and its holdings are passed to the
 * index download. The queues and push timers are shared under lock_, which a method lets go before
 * it calls another one that locks, because the mutex is not recursive.
 */
#include "Private_Switch/SourceController/DistUpload.h"

#include <ace/Guard_T.h>
#include <ace/Log_Msg.h>
#include <ace/Message_Block.h>
#include <sys/stat.h>

#include <algorithm>

#include "Private_Network/Cmd/CommandManager.h"
#include "Private_Network/LinkManager.h"
#include "Private_Network/P2PLink.h"
#include "Private_Switch/Cmd/CmdFailedIndex.h"
#include "Private_Switch/Ground/PackedIndex.h"
#include "Private_Switch/Ground/SwitchServices.h"
#include "Private_Switch/SourceController/ConnLinkManager.h"
#include "Private_Switch/SourceController/DataFlowManager.h"
#include "Private_Switch/SourceController/DataLinkMessage.h"
#include "Private_Switch/SourceController/DistFileBuffer.h"
#include "Private_Switch/SourceController/FloodLinkRelation.h"
#include "Private_Switch/SourceController/FloodSPDataDownloadBase.h"
#include "Private_Switch/SourceController/FloodSPIndexDownload.h"
#include "Private_Switch/SourceController/FloodSPPlayBase.h"
#include "Private_Switch/SourceController/FloodSourcePoint.h"
#include "Private_Switch/SourceController/MetaData.h"
#include "Private_Switch/SourceController/SourceStream.h"
#include "platform/Clock.h"
#include "platform/Utf.h"

namespace P2P {
namespace Switch {

using P2P::Network::LinkManager;
using P2P::Network::P2PLink;

namespace {

typedef ACE_Guard<ACE_Thread_Mutex> Guard;

const int ROLE_CDS_SEED = 6;

uint32_t nowSecond() { return static_cast<uint32_t>(zv::platform::wallClock().sec()); }

// The link comes with a reference, so each path of a caller that gets a non-null link has to end
// in release_ref.
P2PLink* findLink(uint32_t id) {
  LinkManager* links = LinkManager::instance();
  return links != nullptr ? links->findLink(id, false, nullptr) : nullptr;
}

// The list's scale: the step in KiB only where every index is a piece
// start of a whole-KiB step; otherwise unscaled, which any reader takes.
uint32_t listStepKB(uint32_t step, const std::vector<uint64_t>& indexes) {
  // With a step of 65536, indexes 1 and 65537 give 64, since index - 1 is 0 and 65536; adding
  // index 100 gives 0, as 99 is no multiple. The scale stops at 255, so a step of 256 KiB is
  // listed unscaled too.
  if (step == 0 || step % 1024 != 0 || step / 1024 > 255) return 0;
  for (uint64_t index : indexes)
    if (index == 0 || (index - 1) % step != 0) return 0;
  return step / 1024;
}

// How many stored parts the item of name belongs to: the "base#n" names
// among all, 1 for an item that is not divided.
uint16_t partsOf(const std::string& name, const std::vector<std::string>& all) {
  // Among "a#1", "a#2" and "ab#1", the name "a#1" has the prefix "a#" and counts 2; keeping the
  // "#" in the prefix shuts out "ab#1". The count is capped at 65535 to fit the return type.
  const size_t hash = name.find('#');
  if (hash == std::string::npos) return 1;
  const std::string prefix = name.substr(0, hash + 1);
  size_t n = 0;
  for (const std::string& other : all)
    if (other.compare(0, prefix.size(), prefix) == 0) ++n;
  return static_cast<uint16_t>(n > 0xFFFF ? 0xFFFF : (n == 0 ? 1 : n));
}

}  // namespace

// lastUpload_ begins at the time of construction, so getLastUploadTime gives a real time even
// before a piece has been sent.
DistUpload::DistUpload(FloodSourcePoint* sp, DistFileBuffer* buffer)
    : sp_(sp),
      buffer_(buffer),
      uuid_(sp != nullptr ? sp->getUUID() : std::string()),
      stopped_(false),
      peerRoleChanged_(false),
      lastUpload_(zv::platform::wallClock()) {}

DistUpload::~DistUpload() {}

bool DistUpload::stepFitsDataFrame(uint32_t step, const std::string& uuid, const char* where) {
  if (DataLinkMessage::stepFitsFrame(step)) return true;
  ACE_ERROR((LM_ERROR,
             "[%C]piece step %u needs a data message of %u bytes, more than one data frame (%u) carries; source "
             "refused, uuid:%C\n",
             where, step, static_cast<unsigned>(DataLinkMessage::sendDataSize(step)),
             static_cast<unsigned>(DataLinkMessage::MAX_FRAME_BODY), uuid.c_str()));
  return false;
}

// ---- what arrives (reactor threads) ----

uint32_t DistUpload::cmdLinkOf(uint32_t link) {
  FloodLinkRelation* relation = FloodLinkRelation::instance();
  if (relation == nullptr) return 0;
  uint32_t cmd = 0;
  // A data link is looked up first. Failing that, a link with an entry in the command link table
  // is its own command link, even when its list of data links is empty.
  if (relation->getCmdLink(link, cmd) == 0) return cmd;
  std::vector<uint32_t> data;
  return relation->getDataLink(link, data) == 0 ? link : 0;
}

// The kind is the first letter of the message name, as FloodLinkRelation::handle_data passes it. A
// "PP" must be stored before it is offered, because offerPeerPI reads the peer's set back from the
// registry and not from the block.
int DistUpload::onDataLinkMessage(uint32_t link, char kind, NodeIterator first, NodeIterator last) {
  if (kind == 'D') return onDataRequest(link, first, last);
  if (kind != 'P' && kind != 'L') return -1;
  ACE_Message_Block body;
  if (DataLinkMessage::parseBlockMessage(first, last, kind == 'P' ? "PP" : "LI", body) != 0) return -1;
  const uint32_t cmd = cmdLinkOf(link);
  ConnLinkManager* registry = ConnLinkManager::instance();
  if (cmd == 0 || registry == nullptr) return -1;
  if (kind == 'L') {
    registry->savePeerPushedLinkInfo(uuid_.c_str(), cmd, body);
    return 0;
  }
  registry->savePeerPushedPI(uuid_.c_str(), cmd, lowestWanted(), body);
  offerPeerPI(cmd);
  return 0;
}

uint64_t DistUpload::lowestWanted() {
  // Holders of pieces below what the download asks for now no longer
  // interest us, but only above the first piece still missing: a piece
  // taken back or passed over lies below the request position and would
  // otherwise lose every holder, and be waited for without end.
  FloodSPDataDownloadBase* download = sp_ != nullptr ? sp_->getDataDownload() : nullptr;
  // Say the download asks at 8193 while the saved ranges are 1 to 4096 and 8193 upward: the first
  // missing index is 4097, and min(8193, 4097) keeps the holders of the gap. If nothing is saved,
  // or the first range starts above 1, index 1 is missing.
  const uint64_t position = download != nullptr ? download->getCurRequestPos() : 0;
  if (position == 0 || buffer_ == nullptr) return position;
  TandemSet held;
  buffer_->getSavedPI(held, true);
  const uint64_t missing = held.empty() || held.begin()->first > 1 ? 1 : held.begin()->second + 1;
  return std::min(position, missing);
}

// The registry's whole set for this link is offered, under the node's uuid or, while that is
// unknown, under the link number, such as "#12".
void DistUpload::offerPeerPI(uint32_t cmd) {
  FloodSPIndexDownload* index = sp_ != nullptr ? sp_->getIndexDownload() : nullptr;
  ConnLinkManager* registry = ConnLinkManager::instance();
  if (index == nullptr || registry == nullptr) return;
  TandemSet held;
  if (registry->getPeerPIInfo(uuid_.c_str(), cmd, nullptr, nullptr, nullptr, &held, nullptr, nullptr) != 0) return;
  std::string node;
  registry->getCmdLinkNodeUUID(uuid_.c_str(), cmd, node);
  // A peer whose node is not known yet still offers under its link.
  if (node.empty()) node = "#" + std::to_string(cmd);
  {
    Guard guard(lock_);
    if (stopped_) return;
    // Noted before the offer is made, so that onCmdLinkRemoved can find the name under which to
    // withdraw it.
    offerNodes_[cmd] = node;
  }
  // What the index choice picks from: only what some peer holds.
  index->updatePeerPI(node, held);
}

// Queues the indexes in the order asked and starts serving them. With 16380 waiting, a request for
// 10 indexes queues 4 and drops 6: the 4 are still served, the loss is logged and the result is
// -1.
int DistUpload::onDataRequest(uint32_t link, NodeIterator first, NodeIterator last) {
  uint32_t sequence = 0;
  std::vector<uint64_t> indexes;
  if (DataLinkMessage::parseDataRequest(first, last, sequence, indexes) != 0) return -1;
  const uint32_t cmd = cmdLinkOf(link);
  if (cmd == 0) return -1;
  size_t dropped = 0;
  {
    Guard guard(lock_);
    if (stopped_) return -1;
    LinkQueue& queue = queues_[link];
    queue.cmdLink = cmd;
    for (uint64_t index : indexes) {
      if (queue.requests.size() >= MAX_QUEUED) {
        ++dropped;
        continue;
      }
      queue.requests.push_back(Request{index, sequence});
    }
  }
  serveQueue(link, nowSecond());
  if (dropped == 0) return 0;
  ACE_ERROR((LM_ERROR, "[DistUpload::onDataLinkMessage]queue of link %u full, %u of %u indexes dropped, uuid:%C\n",
             link, static_cast<unsigned>(dropped), static_cast<unsigned>(indexes.size()), uuid_.c_str()));
  return -1;
}

// Undoes what the link left behind: its offer, its push state and the queues of its data links.
// The index download is called between two locked steps, not inside one.
void DistUpload::onCmdLinkRemoved(uint32_t link) {
  std::string node;
  {
    Guard guard(lock_);
    auto offered = offerNodes_.find(link);
    if (offered != offerNodes_.end()) {
      node = offered->second;
      offerNodes_.erase(offered);
    }
  }
  // The peer's offer leaves with it.
  FloodSPIndexDownload* index = sp_ != nullptr ? sp_->getIndexDownload() : nullptr;
  if (!node.empty() && index != nullptr) {
    TandemSet none;
    index->updatePeerPI(node, none);
  }
  Guard guard(lock_);
  infoStopped_.erase(link);
  lastLinkInfo_.erase(link);
  lastPushPI_.erase(link);
  // A "DR" that came in on the command link itself has its queue under that link's number, so
  // queues are matched by owner and by key.
  for (auto it = queues_.begin(); it != queues_.end();) {
    if (it->second.cmdLink == link || it->first == link)
      it = queues_.erase(it);
    else
      ++it;
  }
}

void DistUpload::onPeerRoleChanged() {
  Guard guard(lock_);
  peerRoleChanged_ = true;
}

// Takes effect for a role 6 source whose data file exists on disk. A link in infoStopped_ gets
// neither "PP" nor "LI" from push until onCmdLinkRemoved takes it out; its piece requests are
// served as before.
void DistUpload::stopInfoPush(uint32_t link) {
  if (sp_ == nullptr || sp_->getRoleState() != ROLE_CDS_SEED || buffer_ == nullptr) return;
  const std::string file = zv::platform::toUtf8(buffer_->getDataFileName());
  struct stat st;
  if (file.empty() || ::stat(file.c_str(), &st) != 0) return;
  Guard guard(lock_);
  infoStopped_.insert(link);
}

ACE_Time_Value DistUpload::getLastUploadTime() {
  Guard guard(lock_);
  return lastUpload_;
}

size_t DistUpload::getQueuedCount(uint32_t dataLink) {
  Guard guard(lock_);
  auto it = queues_.find(dataLink);
  return it != queues_.end() ? it->second.requests.size() : 0;
}

bool DistUpload::isPeerRoleChanged() {
  Guard guard(lock_);
  return peerRoleChanged_;
}

bool DistUpload::isInfoPushStopped(uint32_t cmdLink) {
  Guard guard(lock_);
  return infoStopped_.count(cmdLink) != 0;
}

// Does not wait for a thread that is serving: that thread finds its queue gone or stopped_ set at
// its next locked step and leaves, so a piece already being read may still go out.
int DistUpload::stop() {
  Guard guard(lock_);
  stopped_ = true;
  queues_.clear();
  return 0;
}

// ---- the task ----

int DistUpload::tick() {
  {
    Guard guard(lock_);
    if (stopped_) return 0;
  }
  serve();
  push();
  return 0;
}

// The link numbers are copied first because serveQueue locks and may erase from queues_, which
// would upset a walk over the map. A used-up limit for this second ends the round before it
// starts.
void DistUpload::serve() {
  if (buffer_ == nullptr) return;
  SwitchServices* controller = switchServices();
  const uint32_t second = nowSecond();
  if (controller != nullptr && controller->isUploadLimited(second)) return;
  std::vector<uint32_t> links;
  {
    Guard guard(lock_);
    for (auto& q : queues_)
      if (!q.second.requests.empty()) links.push_back(q.first);
  }
  for (uint32_t id : links) serveQueue(id, second);
}

unsigned int DistUpload::linkQueueMark() const {
  const uint32_t step = buffer_ != nullptr ? buffer_->getStep() : 0;
  // The + 1 keeps the divisor above zero for a size of 0. A step of 65536 gives at most 786432 /
  // 65537 = 11, so the floor of 32 applies; a step of 1024 gives at most 767.
  const unsigned int mark = MAX_LINK_BYTES / (static_cast<uint32_t>(DataLinkMessage::sendDataSize(step)) + 1);
  return mark > MIN_LINK_QUEUE ? mark : MIN_LINK_QUEUE;
}

void DistUpload::serveQueue(uint32_t id, uint32_t second) {
  if (buffer_ == nullptr) return;
  {
    Guard guard(lock_);
    auto it = queues_.find(id);
    if (stopped_ || it == queues_.end()) return;
    // Two threads sending for one link would take the same front request. The later one therefore
    // only sets again and goes, and since the serving thread checks again and clears serving under
    // one lock, a request queued in between is not left lying.
    if (it->second.serving) {
      it->second.again = true;
      return;
    }
    it->second.serving = true;
    it->second.again = false;
  }
  P2PLink* link = findLink(id);
  if (link == nullptr) {
    // The data link went: what it asked for goes with it.
    Guard guard(lock_);
    queues_.erase(id);
    return;
  }
  for (;;) {
    // serveLink runs without the lock, so the entry is looked up anew afterwards: stop or
    // onCmdLinkRemoved may have erased it meanwhile.
    serveLink(link, second);
    Guard guard(lock_);
    auto it = queues_.find(id);
    if (it == queues_.end()) break;
    if (it->second.again && !stopped_) {
      it->second.again = false;
      continue;
    }
    it->second.serving = false;
    break;
  }
  link->release_ref();
}

// Sends from the front of the queue. A request is copied, handled without the lock and removed
// only afterwards, so a round cut short by a budget or a refused send leaves it first in line for
// the next one.
void DistUpload::serveLink(P2PLink* link, uint32_t second) {
  const uint32_t id = link->getIdentity();
  SwitchServices* controller = switchServices();
  DataFlowManager* flows = DataFlowManager::instance();
  std::vector<uint64_t> failed;
  uint32_t cmd = 0;
  const unsigned int mark = linkQueueMark();
  // One block for every piece of the round: an allocation per piece costs.
  ACE_Message_Block piece(buffer_->getStep() + 16);
  for (;;) {
    Request next;
    {
      Guard guard(lock_);
      auto it = queues_.find(id);
      if (stopped_ || it == queues_.end() || it->second.requests.empty()) break;
      next = it->second.requests.front();
      cmd = it->second.cmdLink;
    }
    // Budgets first: what stays queued is served in order on a later tick.
    if (link->getMQCount() >= mark) break;
    if (controller != nullptr && controller->isUploadLimited(second)) break;
    piece.reset();
    const int got = buffer_->readPiece(next.index, piece);
    bool sendFailed = false;
    // An unreadable piece is not retried: its request is removed like a served one and the index
    // goes into the report.
    if (got < 0) {
      failed.push_back(next.index);
    } else {
      ACE_Message_Block* message =
          DataLinkMessage::wrapSendData(next.index, next.sequence, nullptr, piece.rd_ptr(), piece.length());
      sendFailed = message == nullptr || link->sendData_tl(message, nullptr) < 0;
      if (message != nullptr) message->release();
      if (sendFailed) {
        // The transport's queue refused it (full, or the link going): the
        // request stays first and is tried again, logged once until a send works.
        bool first = false;
        {
          Guard guard(lock_);
          auto it = queues_.find(id);
          if (it != queues_.end()) {
            first = !it->second.sendFailing;
            it->second.sendFailing = true;
          }
        }
        if (first)
          ACE_ERROR((LM_ERROR, "[DistUpload::tick]send of piece %Q on link %u failed, uuid:%C\n",
                     static_cast<ACE_UINT64>(next.index), id, uuid_.c_str()));
        break;
      } else {
        if (flows != nullptr) flows->saveOutFlow(sp_, id, cmd, static_cast<int64_t>(got));
        if (controller != nullptr) controller->addSentBytes(second, static_cast<uint32_t>(got));
        Guard guard(lock_);
        lastUpload_ = zv::platform::wallClock();
        auto it = queues_.find(id);
        if (it != queues_.end()) it->second.sendFailing = false;
      }
    }
    {
      Guard guard(lock_);
      auto it = queues_.find(id);
      // The queue may have been dropped and begun afresh meanwhile.
      if (it != queues_.end() && !it->second.requests.empty() && it->second.requests.front().index == next.index &&
          it->second.requests.front().sequence == next.sequence)
        it->second.requests.pop_front();
    }
    if (failed.size() >= MAX_FAILED_PER_REPORT) break;
  }
  // Reached by each way out of the loop, so failures gathered before a refused send or a used-up
  // budget are reported in the same round.
  if (!failed.empty()) reportFailed(cmd, link->getPeerLinkIdentity(), failed);
}

void DistUpload::reportFailed(uint32_t cmdLink, uint32_t peerDataLink, std::vector<uint64_t>& indexes) {
  // A peer may have asked for one index twice: 9, 5, 9 becomes 5, 9, since unique drops only
  // neighbours and needs the sort.
  std::sort(indexes.begin(), indexes.end());
  indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
  ACE_Message_Block list(7 + indexes.size() * 8);
  const uint32_t step = buffer_ != nullptr ? buffer_->getStep() : 0;
  if (wrapPackedIndexList(listStepKB(step, indexes), peerDataLink, indexes, list) != 0) return;
  P2P::Network::CommandManager* commands = P2P::Network::CommandManager::instance();
  P2PLink* link = findLink(cmdLink);
  if (commands == nullptr || link == nullptr) {
    if (link != nullptr) link->release_ref();
    return;
  }
  CmdFailedIndex* report = new CmdFailedIndex();
  report->setFailType(0);
  report->setPISet(&list);
  report->setRequestID(commands->increase());
  if (commands->sendCommand(report, link, nullptr) < 0)
    ACE_ERROR((LM_ERROR, "[DistUpload::tick]send CmdFailedIndex of %u indexes on link %u failed, uuid:%C\n",
               static_cast<unsigned>(indexes.size()), cmdLink, uuid_.c_str()));
  report->release();
  link->release_ref();
}

bool DistUpload::sendBlock(uint32_t id, const char* name, const ACE_Message_Block& body) {
  ACE_Message_Block* message = DataLinkMessage::wrapBlockMessage(name, body);
  if (message == nullptr) return false;
  P2PLink* link = findLink(id);
  const bool sent = link != nullptr && link->sendData_tl(message, nullptr) >= 0;
  if (link != nullptr) link->release_ref();
  message->release();
  return sent;
}

void DistUpload::push() {
  ConnLinkManager* registry = ConnLinkManager::instance();
  FloodLinkRelation* relation = FloodLinkRelation::instance();
  if (registry == nullptr || relation == nullptr || sp_ == nullptr) return;
  std::vector<uint32_t> cmdLinks;
  registry->getAllCmdLink(uuid_.c_str(), false, cmdLinks);
  // Filled by the round's first push, reused by the others.
  SPInfoToPush info;
  // A CDS seed pushes no piece ranges: its link information carries them.
  uint32_t linkInfoFlags = FloodSourcePoint::liRanges(LINK_INFO_RANGES);
  // Asked once for the round, since it depends on the source and not on the link. When it holds,
  // the "PP" below is left out, yet "LI" still goes out with the extra flag.
  const bool portalChild = !cmdLinks.empty() && registry->isPortalOrCdsChild(uuid_.c_str(), sp_);
  if (portalChild) linkInfoFlags |= FloodSourcePoint::LI_PORTAL_CHILD;
  for (uint32_t cmd : cmdLinks) {
    std::vector<uint32_t> data;
    if (relation->getDataLink(cmd, data) != 0 || data.empty()) continue;
    bool linkInfoDue = false, pushDue = false;
    const uint64_t now = zv::platform::monotonicMs();
    {
      Guard guard(lock_);
      if (stopped_) return;
      if (infoStopped_.count(cmd) != 0) continue;
      auto pushed = lastPushPI_.find(cmd);
      // The two timers are marked at different points. "LI" is marked here, when found due, and
      // waits 10 s whatever follows; "PP" is marked after the registry has supplied a block, so an
      // attempt that yields none is repeated on the next tick.
      pushDue = pushed == lastPushPI_.end() || now - pushed->second >= PUSH_PI_MS;
      auto last = lastLinkInfo_.find(cmd);
      if (last == lastLinkInfo_.end() || now - last->second >= PUSH_LINK_INFO_MS) {
        lastLinkInfo_[cmd] = now;
        linkInfoDue = true;
      }
    }
    // The period is ours (the registry's own counts whole seconds); as
    // there, a portal's or CDS's child pushes nothing and a link is pushed
    // to once its pushes have begun.
    ACE_Message_Block pushed(256);
    if (pushDue && !portalChild && registry->needPushPI(uuid_.c_str(), cmd, 0) &&
        registry->getPIToPushForOneLink(uuid_.c_str(), sp_, cmd, false, 0, info, pushed) == 0) {
      sendBlock(data.front(), "PP", pushed);
      Guard guard(lock_);
      lastPushPI_[cmd] = now;
    }
    if (!linkInfoDue) continue;
    ACE_Message_Block linkInfo(256);
    sp_->wrapLinkInfo(linkInfo, linkInfoFlags);
    if (linkInfo.length() > 0) sendBlock(data.front(), "LI", linkInfo);
  }
}

// ---- named metadata ----

int DistUpload::pushMetaData(uint32_t link, const std::vector<std::string>& names, bool answer) {
  FloodSPPlayBase* play = sp_ != nullptr ? sp_->getPlay() : nullptr;
  SourceStream* stream = play != nullptr ? play->getSourceStream() : nullptr;
  if (stream == nullptr) return -1;
  // The items are the asked-for parts, while all lists the stored names, because the part count
  // written into a message covers the whole item and not just the parts sent now.
  std::vector<MetaData> items;
  stream->getDivedMetaData(names, false, items);
  std::vector<std::string> all;
  stream->getDivedMetaPrpName(all);
  uint32_t target = link;
  FloodLinkRelation* relation = FloodLinkRelation::instance();
  std::vector<uint32_t> data;
  if (relation != nullptr && relation->getDataLink(link, data) == 0 && !data.empty()) target = data.front();
  P2PLink* out = findLink(target);
  if (out == nullptr) return -1;
  int sent = 0;
  for (const MetaData& item : items) {
    ACE_Message_Block* part = item.getMetaData();
    const std::string name = item.getPropertyName();
    ACE_Message_Block* message = DataLinkMessage::wrapMetaData(name, part != nullptr ? part->rd_ptr() : nullptr,
                                                               item.length(), partsOf(name, all));
    if (message != nullptr && out->sendData_tl(message, nullptr) >= 0)
      ++sent;
    else
      ACE_ERROR((LM_ERROR, "[DistUpload::pushMetaData]MD %C on link %u not sent, answer:%d, uuid:%C\n", name.c_str(),
                 target, answer ? 1 : 0, uuid_.c_str()));
    if (message != nullptr) message->release();
  }
  out->release_ref();
  return sent;
}

}  // namespace Switch
}  // namespace P2P
