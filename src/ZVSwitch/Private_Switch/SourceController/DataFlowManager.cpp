#include "Private_Switch/SourceController/DataFlowManager.h"

#include <ace/Guard_T.h>

#include <algorithm>

#include "Private_Switch/Ground/SwitchServices.h"
#include "Private_Switch/SourceController/FloodSPManager.h"
#include "Private_Switch/SourceController/SourcePointSeam.h"
#include "Private_Switch/SourceController/SourceStream.h"
#include "Private_System/SystemTimer.h"

namespace P2P {
namespace Switch {

namespace {

typedef ACE_Guard<ACE_Thread_Mutex> Guard;

ACE_Time_Value now() { return P2P::System::SystemTimer::gettimeofday(); }

uint64_t spanMs(const ACE_Time_Value& from, const ACE_Time_Value& to) {
  ACE_Time_Value span = to - from;
  return span.get_msec();
}

// The cycle interval, or the time since a first byte that came within it.
uint64_t intervalSince(uint64_t cycleMs, const ACE_Time_Value& first, const ACE_Time_Value& prev,
                       const ACE_Time_Value& now) {
  if (first > prev && first <= now) return spanMs(first, now);
  return cycleMs;
}

uint32_t sample(uint64_t bytes, uint64_t prevBytes, uint64_t ms) {
  const uint64_t delta = bytes >= prevBytes ? bytes - prevBytes : 0;
  const uint64_t perSecond = delta * 1000 / ms;
  return perSecond > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(perSecond);
}

// (sample + 3 * old) / 4, in 64 bits so fast links cannot wrap it.
uint32_t blend(uint32_t sampleValue, uint32_t old) {
  return static_cast<uint32_t>((static_cast<uint64_t>(sampleValue) + 3 * static_cast<uint64_t>(old)) >> 2);
}

uint32_t smooth(uint32_t sampleValue, uint32_t old) { return old == 0 ? sampleValue : blend(sampleValue, old); }

uint32_t average(const std::deque<uint32_t>& samples) {
  if (samples.empty()) return 0;
  uint64_t sum = 0;
  for (uint32_t s : samples) sum += s;
  return static_cast<uint32_t>(sum / samples.size());
}

void pushSample(std::deque<uint32_t>& samples, uint32_t value) {
  samples.push_back(value);
  while (samples.size() > DataFlowManager::SAMPLE_COUNT) samples.pop_front();
}

uint16_t toKB(uint32_t speed) {
  const uint32_t kb = speed >> 10;
  return kb > 65535 ? 65535 : static_cast<uint16_t>(kb);
}

}  // namespace

DataFlowManager::DataFlowManager() : stop_(false) {}

DataFlowManager::~DataFlowManager() {}

DataFlowManager* DataFlowManager::instance() { return DataFlowManagerSingleton::getInstance(); }

int DataFlowManager::init() {
  stop_ = false;
  SwitchServices* controller = switchServices();
  return controller != nullptr ? controller->startSPTask(this) : -1;
}

void DataFlowManager::fini() {
  stop_ = true;
  SwitchServices* controller = switchServices();
  if (controller != nullptr) controller->stopSPTask(this);
}

int DataFlowManager::run() {
  if (stop_) return -1;
  ACE_Time_Value prev;
  {
    Guard guard(dataLinkLock_);
    prev = node_.prevTime;
  }
  const ACE_Time_Value t = now();
  if (prev == ACE_Time_Value::zero || t < prev || spanMs(prev, t) > static_cast<uint64_t>(CYCLE_MS)) doSpeedStat();
  return stop_ ? -1 : 0;
}

void DataFlowManager::getAllSourceStream(std::map<std::string, SourceStream*>& out) {
  FloodSPManager* manager = FloodSPManager::instance();
  if (manager != nullptr) manager->getAllSourceStream(out);
}

void DataFlowManager::doSpeedStat() {
  const ACE_Time_Value t = now();
  ACE_Time_Value prev;
  uint64_t cycleMs = 0;
  {
    Guard guard(dataLinkLock_);
    prev = node_.prevTime;
    node_.prevTime = t;
    if (t > prev && prev != ACE_Time_Value::zero) cycleMs = spanMs(prev, t);
    uint32_t inSample = 0, outSample = 0;
    if (cycleMs != 0 && node_.inBytesPrev != 0) {
      inSample = sample(node_.inBytes, node_.inBytesPrev, cycleMs);
      node_.inSpeed = smooth(inSample, node_.inSpeed);
    }
    if (cycleMs != 0 && node_.outBytesPrev != 0) {
      outSample = sample(node_.outBytes, node_.outBytesPrev, cycleMs);
      node_.outSpeed = smooth(outSample, node_.outSpeed);
    }
    const uint64_t both = static_cast<uint64_t>(inSample) + outSample;
    const uint32_t both32 = both > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(both);
    node_.maxSpeed = std::max(node_.maxSpeed, both32);
    node_.inBytesPrev = node_.inBytes;
    node_.outBytesPrev = node_.outBytes;
  }

  // Taken before the source lock; the manager holds its own lock only while it builds it.
  std::map<std::string, SourceStream*> streams;
  getAllSourceStream(streams);
  {
    Guard guard(sourceLock_);
    for (auto& entry : sources_) {
      auto found = streams.find(entry.first);
      if (found == streams.end()) continue;
      SourceRecord& r = entry.second;
      uint32_t inSample = 0, outSample = 0;
      const uint64_t inMs = intervalSince(cycleMs, r.firstIn, prev, t);
      if (inMs != 0 && r.inBytesPrev != 0) {
        inSample = sample(r.inBytes, r.inBytesPrev, inMs);
        r.inSpeed = smooth(inSample, r.inSpeed);
        r.slowInSpeed = blend(inSample, r.slowInSpeed);
      }
      const uint64_t outMs = intervalSince(cycleMs, r.firstOut, prev, t);
      if (outMs != 0 && r.outBytesPrev != 0) {
        outSample = sample(r.outBytes, r.outBytesPrev, outMs);
        r.outSpeed = smooth(outSample, r.outSpeed);
      }
      SourceStream* stream = found->second;
      if (stream != nullptr) {
        stream->setDownSpeed(inSample);
        stream->setStatDownSpeed(r.inSpeed);
        stream->setUploadSpeed(outSample);
        stream->setStatUpSpeed(r.outSpeed);
        stream->release();
      }
      r.inBytesPrev = r.inBytes;
      r.outBytesPrev = r.outBytes;
      streams.erase(found);
    }
  }
  for (auto& entry : streams)
    if (entry.second != nullptr) entry.second->release();

  Guard guard(cmdLinkLock_);
  for (auto& entry : cmdLinks_) {
    CmdLinkRecord& r = entry.second;
    const uint64_t inMs = intervalSince(cycleMs, r.firstIn, prev, t);
    if (inMs != 0 && r.inBytesPrev != 0) {
      pushSample(r.inSamples, sample(r.inBytes, r.inBytesPrev, inMs));
      r.inSpeed = average(r.inSamples);
    }
    const uint64_t outMs = intervalSince(cycleMs, r.firstOut, prev, t);
    if (outMs != 0 && r.outBytesPrev != 0) {
      pushSample(r.outSamples, sample(r.outBytes, r.outBytesPrev, outMs));
      r.outSpeed = average(r.outSamples);
    }
    r.inBytesPrev = r.inBytes;
    r.outBytesPrev = r.outBytes;
  }
}

void DataFlowManager::saveInFlow(FloodSourcePoint* sp, uint32_t dataLink, uint32_t cmdLink, uint64_t bytes,
                                 uint64_t pieceIndex, bool leaveOutSource) {
  saveInFlow(SourcePointSeam::uuidOf(sp), SourcePointSeam::stepOf(sp), dataLink, cmdLink, bytes, pieceIndex,
             leaveOutSource);
}

void DataFlowManager::saveInFlow(const std::string& uuid, uint32_t step, uint32_t dataLink, uint32_t cmdLink,
                                 uint64_t bytes, uint64_t pieceIndex, bool leaveOutSource) {
  const ACE_Time_Value t = now();
  if (!leaveOutSource) {
    Guard guard(sourceLock_);
    SourceRecord& r = sources_[uuid];
    // Without a step the bytes of index 0 count as one piece.
    const uint64_t pieces = pieceIndex == 0 && step != 0 ? bytes / step : 1;
    r.pieces += static_cast<uint32_t>(pieces);
    r.inBytes += bytes;
    if (r.firstIn == ACE_Time_Value::zero) r.firstIn = t;
  }
  if (cmdLink != 0) {
    Guard guard(cmdLinkLock_);
    CmdLinkRecord& r = cmdLinks_[cmdLink];
    r.inBytes += bytes;
    if (r.firstIn == ACE_Time_Value::zero) r.firstIn = t;
    if (pieceIndex != 0) {
      r.recentIndex.push_back(pieceIndex);
      while (r.recentIndex.size() > RECENT_INDEX_COUNT) r.recentIndex.pop_front();
    }
  }
  if (dataLink != 0) {
    Guard guard(dataLinkLock_);
    auto found = dataLinks_.find(dataLink);
    if (found == dataLinks_.end()) found = dataLinks_.emplace(dataLink, DataLinkRecord{cmdLink, 0, 0}).first;
    found->second.inBytes += bytes;
    node_.inBytes += bytes;
  }
}

void DataFlowManager::saveOutFlow(FloodSourcePoint* sp, uint32_t dataLink, uint32_t cmdLink, int64_t bytes) {
  if (dataLink == 0 || bytes <= 0) return;
  saveOutFlow(SourcePointSeam::uuidOf(sp), dataLink, cmdLink, bytes);
}

void DataFlowManager::saveOutFlow(const std::string& uuid, uint32_t dataLink, uint32_t cmdLink, int64_t bytes) {
  // A negative count would wrap the unsigned totals.
  if (dataLink == 0 || bytes <= 0) return;
  const uint64_t n = static_cast<uint64_t>(bytes);
  const ACE_Time_Value t = now();
  {
    Guard guard(sourceLock_);
    SourceRecord& r = sources_[uuid];
    r.outBytes += n;
    if (r.firstOut == ACE_Time_Value::zero) r.firstOut = t;
  }
  if (cmdLink != 0) {
    Guard guard(cmdLinkLock_);
    CmdLinkRecord& r = cmdLinks_[cmdLink];
    r.outBytes += n;
    if (r.firstOut == ACE_Time_Value::zero) r.firstOut = t;
  }
  Guard guard(dataLinkLock_);
  auto found = dataLinks_.find(dataLink);
  if (found == dataLinks_.end()) found = dataLinks_.emplace(dataLink, DataLinkRecord{cmdLink, 0, 0}).first;
  found->second.outBytes += n;
  node_.outBytes += n;
}

void DataFlowManager::getNodeFlowInfo(NodeStatInfo& out) {
  Guard guard(dataLinkLock_);
  out = node_;
}

uint32_t DataFlowManager::getNodeMaxStatSpeed() {
  Guard guard(dataLinkLock_);
  return node_.maxSpeed;
}

int DataFlowManager::getSrcFlowSpeed(const std::string& uuid, uint32_t& in, uint32_t& out) {
  Guard guard(sourceLock_);
  auto found = sources_.find(uuid);
  if (found == sources_.end()) return -1;
  in = found->second.inSpeed;
  out = found->second.outSpeed;
  return 0;
}

int DataFlowManager::getSrcFlowBytes(const std::string& uuid, uint64_t& in, uint64_t& out) {
  Guard guard(sourceLock_);
  auto found = sources_.find(uuid);
  if (found == sources_.end()) return -1;
  in = found->second.inBytes;
  out = found->second.outBytes;
  return 0;
}

int DataFlowManager::getSrcInFlow(const std::string& uuid, uint32_t& pieces, uint64_t& in) {
  Guard guard(sourceLock_);
  auto found = sources_.find(uuid);
  if (found == sources_.end()) return -1;
  pieces = found->second.pieces;
  in = found->second.inBytes;
  return 0;
}

uint32_t DataFlowManager::getSrcStartSlowInSpeed(const std::string& uuid) {
  Guard guard(sourceLock_);
  auto found = sources_.find(uuid);
  return found == sources_.end() ? 0 : found->second.slowInSpeed;
}

InOutSpeedKB DataFlowManager::getCmdLinkStatSpeed(uint32_t link) {
  InOutSpeedKB speed = {0, 0};
  Guard guard(cmdLinkLock_);
  auto found = cmdLinks_.find(link);
  if (found == cmdLinks_.end()) return speed;
  // Capped, not cut to 16 bits: the fastest links must not look slowest.
  speed.inSpeed = toKB(found->second.inSpeed);
  speed.outSpeed = toKB(found->second.outSpeed);
  return speed;
}

int DataFlowManager::getCmdLinkFirstOutTime(uint32_t link, ACE_Time_Value& out) {
  Guard guard(cmdLinkLock_);
  auto found = cmdLinks_.find(link);
  if (found == cmdLinks_.end() || found->second.firstOut == ACE_Time_Value::zero) return -1;
  out = found->second.firstOut;
  return 0;
}

void DataFlowManager::getCmdLinkRecIndex(uint32_t link, std::vector<uint64_t>& out) {
  out.clear();
  Guard guard(cmdLinkLock_);
  auto found = cmdLinks_.find(link);
  if (found != cmdLinks_.end()) out.assign(found->second.recentIndex.begin(), found->second.recentIndex.end());
}

void DataFlowManager::getFastCmdLink(bool outDirection, uint32_t count,
                                     std::vector<std::pair<uint32_t, uint32_t>>& result) {
  std::multimap<uint32_t, uint32_t> bySpeed;
  {
    Guard guard(cmdLinkLock_);
    for (const auto& entry : cmdLinks_) {
      const uint32_t speed = outDirection ? entry.second.outSpeed : entry.second.inSpeed;
      if (speed >= 1024) bySpeed.emplace(speed >> 10, entry.first);
    }
  }
  for (auto it = bySpeed.rbegin(); it != bySpeed.rend() && result.size() < count; ++it)
    result.emplace_back(it->second, it->first);
}

void DataFlowManager::getFastOutCmdLink(uint32_t count, std::vector<std::pair<uint32_t, uint32_t>>& out) {
  getFastCmdLink(true, count, out);
}

void DataFlowManager::getFastInCmdLink(uint32_t count, std::vector<std::pair<uint32_t, uint32_t>>& out) {
  getFastCmdLink(false, count, out);
}

void DataFlowManager::clearCmdLinkStatSpeed(const std::string& uuid, bool inDirection, uint32_t link) {
  std::vector<uint32_t> links;
  if (link != 0)
    links.push_back(link);
  else
    SourcePointSeam::allCmdLink(uuid, true, links);
  Guard guard(cmdLinkLock_);
  for (uint32_t id : links) {
    auto found = cmdLinks_.find(id);
    if (found == cmdLinks_.end()) continue;
    CmdLinkRecord& r = found->second;
    if (inDirection) {
      r.inBytes = r.inBytesPrev = 0;
      r.inSpeed = 0;
      r.inSamples.clear();
      r.firstIn = ACE_Time_Value::zero;
    } else {
      r.outBytes = r.outBytesPrev = 0;
      r.outSpeed = 0;
      r.outSamples.clear();
      r.firstOut = ACE_Time_Value::zero;
    }
  }
}

void DataFlowManager::removeSP(const std::string& uuid) {
  Guard guard(sourceLock_);
  sources_.erase(uuid);
}

void DataFlowManager::dataLinkRemoved(const std::vector<uint32_t>& links) {
  Guard guard(dataLinkLock_);
  for (uint32_t id : links) dataLinks_.erase(id);
}

void DataFlowManager::cmdLinkRemoved(uint32_t link) {
  Guard guard(cmdLinkLock_);
  cmdLinks_.erase(link);
}

}  // namespace Switch
}  // namespace P2P
