#ifndef ZV_TESTS_FAKESOURCEPOINTS_H
#define ZV_TESTS_FAKESOURCEPOINTS_H

#include <ace/Guard_T.h>
#include <ace/Thread_Mutex.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Private_Switch/SourceController/SourcePointAccess.h"
#include "Private_Switch/SourceController/SourceStream.h"

namespace zvtest {

// Source points as a table the test fills, put in place of the switch's
// access for its lifetime. Records the calls that change a source point.
// Each source point holds one reference on its stream.
class FakeSourcePoints : public P2P::Switch::SourcePointAccess {
 public:
  struct Point {
    Facts facts;
    SourceStream* stream = nullptr;
    bool closing = false;
    uint64_t playPosition = 0;
    // Play position that setPlayPosition makes; 0: the one given.
    uint64_t clampTo = 0;
    int heldRanges = 0;
    uint64_t heldBytes = 0;
  };

  FakeSourcePoints() { P2P::Switch::SourcePointAccess::setForTesting(this); }
  ~FakeSourcePoints() override {
    P2P::Switch::SourcePointAccess::setForTesting(nullptr);
    for (auto& p : points_)
      if (p.second.stream != nullptr) p.second.stream->release();
  }

  // A source point of uuid whose stream (new, or the one given, which the
  // point then holds a reference of) carries uuid in its source when withUUID.
  Point& add(const std::string& uuid, const Facts& facts, SourceStream* stream = nullptr) {
    ACE_Guard<ACE_Thread_Mutex> guard(lock_);
    Point& p = points_[uuid];
    p.facts = facts;
    if (stream == nullptr) {
      stream = new SourceStream();
    } else {
      stream->addref();
    }
    if (p.stream != nullptr) p.stream->release();
    p.stream = stream;
    return p;
  }
  Point* find(const std::string& uuid) {
    auto it = points_.find(uuid);
    return it != points_.end() ? &it->second : nullptr;
  }
  // The calls made, as "name uuid [value]" texts (read once the calls are over).
  std::vector<std::string> calls;
  // Calls come from the switch's threads too.
  void record(const std::string& call) {
    std::lock_guard<std::mutex> guard(callsLock_);
    calls.push_back(call);
  }
  // What createSP and startSP answer; a taken start adds a point of that kind.
  int createResult = 0;
  int startResult = 0;

  bool getFacts(const char* uuid, Facts& out) override {
    Point* p = find(uuid);
    if (p == nullptr) return false;
    out = p->facts;
    return true;
  }
  SourceStream* getStream(const char* uuid) override {
    Point* p = find(uuid);
    return p != nullptr ? p->stream : nullptr;
  }
  int createSP(const char* uuid, int playValue, int bufferKind, int roleCode, uint32_t step,
               std::vector<MetaData>& metas) override {
    record("createSP " + std::string(uuid) + " " + std::to_string(playValue) + " " +
                    std::to_string(bufferKind) + " " + std::to_string(roleCode) + " " + std::to_string(step) + " " +
                    std::to_string(metas.size()));
    if (createResult >= 0) {
      Facts f;
      f.bufferKind = bufferKind;
      f.roleCode = roleCode;
      f.step = step;
      add(uuid, f);
    }
    return createResult;
  }
  int startSP(const char* uuid, uint16_t kind, int value, uint32_t step, SourceStream* stream) override {
    record("startSP " + std::string(uuid) + " " + std::to_string(kind) + " " + std::to_string(value) + " " +
                    std::to_string(step));
    if (startResult == 0) {
      Facts f;
      f.bufferKind = 2;
      f.roleCode = 4;
      f.step = step;
      // The source point keeps the stream with a reference of its own; the
      // connector hands its creation reference to the caller.
      add(uuid, f, stream);
    }
    return startResult;
  }
  int stopSP(const char* uuid) override {
    record("stopSP " + std::string(uuid));
    return 0;
  }
  void releaseSP(const char* uuid, bool byHandle) override {
    record("releaseSP " + std::string(uuid) + (byHandle ? " true" : " false"));
  }
  bool markClosing(const char* uuid, bool& wasSet) override {
    Point* p = find(uuid);
    if (p == nullptr) return false;
    wasSet = p->closing;
    p->closing = true;
    return true;
  }
  void stopPlay(const char* uuid, bool flag) override {
    record("stopPlay " + std::string(uuid) + (flag ? " true" : " false"));
  }
  void setRoleCode(const char* uuid, int roleCode) override {
    record("setRoleCode " + std::string(uuid) + " " + std::to_string(roleCode));
    Point* p = find(uuid);
    if (p != nullptr) p->facts.roleCode = roleCode;
  }
  uint64_t getPlayPosition(const char* uuid) override {
    Point* p = find(uuid);
    return p != nullptr ? p->playPosition : 0;
  }
  void setPlayPosition(const char* uuid, uint64_t position) override {
    record("setPlayPosition " + std::string(uuid) + " " + std::to_string(position));
    Point* p = find(uuid);
    if (p != nullptr) p->playPosition = p->clampTo != 0 ? p->clampTo : position;
  }
  void setNextPosition(const char* uuid, uint64_t position) override {
    record("setNextPosition " + std::string(uuid) + " " + std::to_string(position));
  }
  void playPositionChanged(const char* uuid) override { record("playPositionChanged " + std::string(uuid)); }
  void clearLastTryTime(const char* uuid) override { record("clearLastTryTime " + std::string(uuid)); }
  bool changeDC(const char* uuid, const P2P::Network::Proto_Addr& dc) override {
    if (find(uuid) == nullptr) return false;
    record("changeDC " + std::string(uuid) + " " + dc.getAddrStr());
    return true;
  }
  bool addOtherDC(const char* uuid, std::vector<P2P::Network::Proto_Addr>& dcs) override {
    if (find(uuid) == nullptr) return false;
    record("addOtherDC " + std::string(uuid) + " " + std::to_string(dcs.size()));
    return true;
  }
  bool dumpServerInfo(const char* uuid, std::string& text) override {
    if (find(uuid) == nullptr) return false;
    text += "[" + std::string(uuid) + "]";
    return true;
  }
  void getAllSPUUID(std::list<std::string>& out) override {
    for (auto& p : points_) out.push_back(p.first);
  }
  bool printPartners(const char* uuid) override {
    record("printPartners " + std::string(uuid));
    return true;
  }
  int getHeldRangeCount(const char* uuid) override {
    Point* p = find(uuid);
    return p != nullptr ? p->heldRanges : 0;
  }
  uint64_t getHeldBytes(const char* uuid) override {
    Point* p = find(uuid);
    return p != nullptr ? p->heldBytes : 0;
  }
  void setBufferKeep(const char* uuid, bool keep) override {
    record("setBufferKeep " + std::string(uuid) + (keep ? " true" : " false"));
    Point* p = find(uuid);
    if (p != nullptr) p->facts.bufferKeep = keep;
  }
  // What changeToRelay answers.
  int relayResult = 1;
  int changeToRelay(const char* uuid) override {
    record("changeToRelay " + std::string(uuid));
    Point* p = find(uuid);
    if (p != nullptr && relayResult == 1) p->facts.roleState = 4;
    return relayResult;
  }
  void setDataLevel(const char* uuid, int level) override {
    record("setDataLevel " + std::string(uuid) + " " + std::to_string(level));
  }
  void setRoleState(const char* uuid, int state) override {
    record("setRoleState " + std::string(uuid) + " " + std::to_string(state));
    Point* p = find(uuid);
    if (p != nullptr) p->facts.roleState = state;
  }
  void contactRDC(const char* uuid) override { record("contactRDC " + std::string(uuid)); }
  // Whether a call with this text was made.
  bool called(const std::string& call) const {
    for (const std::string& c : calls)
      if (c == call) return true;
    return false;
  }
  void remove(const std::string& uuid) {
    ACE_Guard<ACE_Thread_Mutex> guard(lock_);
    auto it = points_.find(uuid);
    if (it == points_.end()) return;
    if (it->second.stream != nullptr) it->second.stream->release();
    points_.erase(it);
  }

 private:
  ACE_Thread_Mutex lock_;
  std::mutex callsLock_;
  std::map<std::string, Point> points_;
};

}  // namespace zvtest

#endif
