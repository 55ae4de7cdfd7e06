#include "Private_Switch/SourceController/FloodSPPlayBase.h"

#include <ace/Guard_T.h>

#include "Private_Switch/SourceController/FloodSourcePoint.h"
#include "Private_Switch/SourceController/SourceStream.h"

namespace P2P {
namespace Switch {

FloodSPPlayBase::FloodSPPlayBase(FloodSourcePoint* sp, SourceStream* stream, bool playing)
    : sp_(sp), stream_(stream), playing_(playing), metaRawLen_(0) {
  if (stream_ != nullptr) stream_->addref();
}

FloodSPPlayBase::~FloodSPPlayBase() {
  if (stream_ != nullptr) stream_->release();
}

void FloodSPPlayBase::stop(bool flag) {
  playing_.store(false);
  if (flag) return;
  if (sp_ != nullptr) sp_->stopTask();
  if (stream_ != nullptr) stream_->clearStat();
}

void FloodSPPlayBase::setMetaNames(const std::vector<std::string>& names, const std::vector<uint32_t>& counts,
                                   uint32_t rawLen) {
  if (stream_ != nullptr && stream_->isMetaReady()) return;
  ACE_Guard<ACE_Thread_Mutex> guard(lock_);
  metaNames_ = names;
  metaCounts_ = counts;
  metaRawLen_ = rawLen;
}

void FloodSPPlayBase::getMetaNames(std::vector<std::string>& names, std::vector<uint32_t>& counts, uint32_t& rawLen) {
  ACE_Guard<ACE_Thread_Mutex> guard(lock_);
  names = metaNames_;
  counts = metaCounts_;
  rawLen = metaRawLen_;
}

}  // namespace Switch
}  // namespace P2P
