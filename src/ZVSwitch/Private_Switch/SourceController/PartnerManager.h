#ifndef ZV_SWITCH_PARTNERMANAGER_H
#define ZV_SWITCH_PARTNERMANAGER_H

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "Private_Network/Reference.h"

class ACE_Message_Block;

namespace P2P {
namespace Switch {

class FloodSourcePoint;
class SrcConnLinkManager;

// The partners of one source. Owned by the source's link registry, which
// makes it with itself and the uuid and holds one reference; whoever gets it
// from the registry holds one more and releases it. For now it keeps no
// partners: every query answers none. Any thread.
class PartnerManager : public P2P::Network::Reference {
 public:
  // registry is not referenced: it owns this object and outlives its use.
  PartnerManager(SrcConnLinkManager* registry, const std::string& uuid);

  const std::string& getUUID() const { return uuid_; }

  // Appends the partner link ids, with withCandidates also the candidates;
  // each appended id also goes into seen (if given) as false. None yet.
  void getAllPartnerLink(std::vector<uint32_t>& out, bool withCandidates,
                         std::unordered_map<uint32_t, bool>* seen = nullptr);
  // The command link left the source: it leaves every table.
  void forgetPartnerLink(uint32_t link);
  // The partners (with addPending also the requests not yet answered; with
  // skipEmpty not those whose pushed set is empty). None yet: 0.
  uint32_t getPartnerNum(bool addPending, bool skipEmpty);
  // The partners whose pushed set holds index. None yet: 0.
  uint32_t getPartnerNumHavingIndex(uint64_t index);
  // A peer's "PP" arrived on link with its values V1 and V2 and its
  // position; called with no registry lock held. Nothing yet.
  void onPeerPushedPI(uint32_t link, uint8_t flag, uint8_t grade, uint64_t position);
  // A peer's partner request on link: 0 the link became a partner, 1 it
  // was one, negative refused. peerFlag and peerGrade are the peer's flag
  // and grade bytes (the grade is its partner count, CmdForPartner's
  // partner operation), peerIndex its position or wanted index; block the
  // peer's pushed block or null (the answer at the requester); acceptCheck
  // asks for the buffered-time check. The shell refuses -4108 (the link
  // serves no source), -4109 (no source point) and -4110 (the source point
  // is in role state 6) and takes every other request. A command thread.
  int handlePartnerRequest(bool acceptCheck, uint32_t link, uint8_t peerFlag, uint8_t peerGrade, uint64_t peerIndex,
                           ACE_Message_Block* block);
  // The partner request sent on link was answered or failed. Nothing yet.
  void markPartnerTried(uint32_t link);
  // The partnership on link ends (CmdRemovePartner). Nothing yet.
  void removePartner(uint32_t link);
  // The periodic partner search of source point sp (its role state, the
  // source's bit rate, the stream's smoothed receive and send speeds, the
  // wanted piece index and the buffered play time in ms). The number of
  // requests sent; none yet: 0.
  int checkPartner(const char* uuid, bool force, FloodSourcePoint* sp, int roleState, uint32_t bitRate,
                   uint32_t recvSpeed, uint32_t sendSpeed, uint64_t wantedIndex, uint32_t bufferedMs);

 private:
  ~PartnerManager() override {}

  SrcConnLinkManager* registry_;
  std::string uuid_;
};

}  // namespace Switch
}  // namespace P2P

#endif
